/*
 * Finds the running program's directory by resolving the /proc/self/exe link; a failed read gives
 * nothing and throws nothing.
 */
#include <filesystem>
#include <system_error>

#include "tunnel/wintun_placement.h"

namespace quorlin::tunnel {

std::optional<std::string> executableDirectory() {
    std::error_code failed;
    auto path = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed)
        return std::nullopt;
    return path.parent_path().string();
}

}  // namespace quorlin::tunnel
