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
    // `app.shutdown` after the window has gone. Returns when the window has closed; an error
    // when the shell could not run at all.
    virtual Result<void> run(const WindowOptions& options, App& app, const BoundTable& methods) = 0;
};

}  // namespace quorlin
