#include "platform/work_folder.h"

#include <system_error>

namespace quorlin {

std::optional<std::filesystem::path> workFolderToMoveTo(
    const std::filesystem::path& current, const std::optional<std::filesystem::path>& program,
    const std::function<bool(const std::filesystem::path&)>& writable,
    const std::filesystem::path& userFolder) {
    if (!program || userFolder.empty())
        return std::nullopt;
    std::error_code error;
    // equivalent() sees through letter case, ".." and links.
    if (!std::filesystem::equivalent(current, *program, error) || error)
        return std::nullopt;
    if (writable(current))
        return std::nullopt;
    return userFolder;
}

}  // namespace quorlin
