#include "shell/program.h"

#include "app/bound_methods.h"
#include "app/run_error_log.h"

namespace quorlin {

int runProgram(Shell& shell, AppServices services) {
    auto app = NewApp(std::move(services));
    BoundTable methods = bindApp(*app);
    auto ran = shell.run(WindowOptions(), *app, methods);
    if (!ran)
        writeRunErrorLog(app->workPath(kRunErrorLogName), ran.error().message);
    return 0;
}

}  // namespace quorlin
