#include "shell/webview2_background.h"

#include <algorithm>
#include <cstdio>

namespace quorlin {

std::string webView2BackgroundValue(const Rgba& colour) {
    auto part = [](int value) { return static_cast<unsigned>(std::clamp(value, 0, 255)); };
    char text[9];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", colour.alpha == 0 ? 0u : 255u,
                  part(colour.red), part(colour.green), part(colour.blue));
    return text;
}

}  // namespace quorlin
