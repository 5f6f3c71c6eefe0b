#pragma once

#include "app/app.h"
#include "shell/shell.h"

namespace quorlin {

// The program: builds App, runs the shell, and when the shell fails writes run_error.log in
// the working directory. Always returns exit status 0.
int runProgram(Shell& shell, AppServices services);

}  // namespace quorlin
