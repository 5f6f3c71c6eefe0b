/*
 * Finds the running program's folder by reading the /proc/self/exe link; a failed read gives
 * nothing instead of throwing.
 */
#include <filesystem>
#include <system_error>

#include "platform/executable_dir.h"

namespace quorlin {

std::optional<std::string> executableDirectory() {
    std::error_code failed;
    auto path = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed)
        return std::nullopt;
    return path.parent_path().string();
}

}  // namespace quorlin
