#include "app/run_error_log.h"

#include "platform/files.h"

namespace quorlin {

void writeRunErrorLog(const std::string& path, const std::string& message) {
    (void)writeWholeFile(path, "Run Error: " + message + "\n", 0644);
}

}  // namespace quorlin
