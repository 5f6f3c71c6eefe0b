#pragma once
// The colour WebView2 draws before the page's first frame. Set through the runtime's
// WEBVIEW2_DEFAULT_BACKGROUND_COLOR environment variable before the environment is made: the
// controller's own property takes effect only after a first white frame.

#include <string>

#include "app/window_options.h"

namespace quorlin {

inline constexpr const char* kWebView2BackgroundVariable = "WEBVIEW2_DEFAULT_BACKGROUND_COLOR";

// The variable's value for `colour`: eight hex digits, alpha first ("FF0B1120"). WebView2 takes
// only opaque or fully transparent colours, so any alpha but 0 counts as opaque.
std::string webView2BackgroundValue(const Rgba& colour);

}  // namespace quorlin
