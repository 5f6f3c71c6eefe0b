#include "shell/windows_shell.h"

namespace quorlin {

Result<void> WindowsShell::run(const WindowOptions& /*options*/, App& /*app*/,
                               const BoundTable& /*methods*/) {
    return Error("this build has no WebView2 host: the window cannot be shown");
}

}  // namespace quorlin
