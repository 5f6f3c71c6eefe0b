#pragma once
// The headless shell, for browser tests and development: the same App, bridge script and page
// as the window, served over HTTP on a loopback port with the bridge carried by a WebSocket at
// /bridge. Screens, the file dialog and the clipboard are stand-ins steered by `__test.*` calls
// on the same WebSocket (see HeadlessDesktop). It runs until SIGINT/SIGTERM or `__test.quit`.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/page_assets.h"
#include "shell/shell.h"

namespace quorlin {

struct HeadlessOptions {
    uint16_t port = 0;  // 0: any free port
    // Told the bound address once it listens, for example "http://127.0.0.1:41234/".
    std::function<void(const std::string& url)> onListening;
};

class HeadlessShell final : public Shell {
  public:
    HeadlessShell(HeadlessOptions options, const std::vector<EmbeddedAsset>& page)
        : options_(std::move(options)), page_(page) {}

    Result<void> run(const WindowOptions& options, App& app, const BoundTable& methods) override;

  private:
    HeadlessOptions options_;
    const std::vector<EmbeddedAsset>& page_;
};

}  // namespace quorlin
