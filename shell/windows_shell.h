#pragma once
// The Windows shell: the client's Win32 window with a web view inside it, a WebView2 host.
// When the host cannot load its runtime, the page is shown in a browser's app window instead;
// only when neither can be shown does `run` fail, without showing a window, so that the
// program reports it through run_error.log instead of showing an empty window.

#include <functional>
#include <memory>
#include <vector>

#include "shell/shell.h"
#include "shell/webview_host.h"

namespace quorlin {

// The app window through Edge or the default browser (shell/app_window_host.h).
std::unique_ptr<WebViewHost> makeSystemAppWindowHost();

class WindowsShell final : public Shell {
  public:
    using HostFactory = std::function<std::unique_ptr<WebViewHost>()>;

    // The window shows `page`; `makeHost` gives its web view, null when there is none.
    // When that web view cannot load its runtime, `makeFallback` gives the one to use instead
    // (a browser's app window); null for none.
    explicit WindowsShell(const std::vector<EmbeddedAsset>& page,
                          HostFactory makeHost = makeWebViewHost,
                          HostFactory makeFallback = makeSystemAppWindowHost)
        : page_(page), makeHost_(std::move(makeHost)), makeFallback_(std::move(makeFallback)) {}

    // Runs the window on the calling thread, which becomes its UI thread.
    Result<void> run(const WindowOptions& options, App& app, const BoundTable& methods) override;

  private:
    const std::vector<EmbeddedAsset>& page_;
    HostFactory makeHost_;
    HostFactory makeFallback_;
};

}  // namespace quorlin
