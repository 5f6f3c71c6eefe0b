#include "shell/webview_host.h"

namespace quorlin {

// The WebView2 host needs Microsoft's WebView2 SDK, which this build is made without; a build
// with the SDK returns its host here.
std::unique_ptr<WebViewHost> makeWebViewHost() {
    return nullptr;
}

}  // namespace quorlin
