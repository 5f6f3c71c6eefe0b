#pragma once
// The Windows shell. Its window is a WebView2 host, which needs Microsoft's WebView2 SDK; a
// build made without that SDK has no window, and `run` says so as its failure, so that the
// program reports it through run_error.log instead of starting without a window.

#include "shell/shell.h"

namespace quorlin {

class WindowsShell final : public Shell {
  public:
    Result<void> run(const WindowOptions& options, App& app, const BoundTable& methods) override;
};

}  // namespace quorlin
