#pragma once
// The desktop shell: runs the client's window around the embedded page and connects the page
// to App. Depends on app/; app/ never depends on it.

#include "app/app.h"
#include "app/bound_table.h"
#include "app/window_options.h"
#include "platform/result.h"

namespace quorlin {

class Shell {
  public:
    virtual ~Shell() = default;

    // Opens the window with `options`, serves the page, makes every method of `methods`
    // callable from it, calls `app.startup` on a task of its own once the window exists and
    // `app.shutdown` after the window has gone, whatever calls are still under way. Returns
    // when the window has closed and the calls have ended; an error when the shell could not
    // run at all. Calls that do not end within BridgeDispatcher::kShutdownLimit after the
    // shutdown hook has run (the tunnel is down by then) are left running and the process
    // ends here with status 0, since App and `methods` must outlive them.
    virtual Result<void> run(const WindowOptions& options, App& app, const BoundTable& methods) = 0;
};

}  // namespace quorlin
