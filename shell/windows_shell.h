#pragma once
// The Windows shell: the client's Win32 window with a web view inside it, a WebView2 host.
// When the host cannot load its runtime, `run` says so as its failure, without opening a
// window, so that the program reports it through run_error.log instead of showing an empty
// window.

#include <functional>
#include <memory>
#include <vector>

#include "shell/shell.h"
#include "shell/webview_host.h"

namespace quorlin {

class WindowsShell final : public Shell {
  public:
    using HostFactory = std::function<std::unique_ptr<WebViewHost>()>;

    // The window shows `page`; `makeHost` gives its web view, null when there is none.
    explicit WindowsShell(const std::vector<EmbeddedAsset>& page,
                          HostFactory makeHost = makeWebViewHost)
        : page_(page), makeHost_(std::move(makeHost)) {}

    // Runs the window on the calling thread, which becomes its UI thread.
    Result<void> run(const WindowOptions& options, App& app, const BoundTable& methods) override;

  private:
    const std::vector<EmbeddedAsset>& page_;
    HostFactory makeHost_;
};

}  // namespace quorlin
