#include "platform/work_folder.h"

#include <system_error>

namespace quorlin {

std::optional<std::filesystem::path> workFolderToMoveTo(
    const std::filesystem::path& current, const std::optional<std::filesystem::path>& program,
    const std::function<bool(const std::filesystem::path&)>& writable,
    const std::filesystem::path& userFolder) {
    if (writable(current))
        return std::nullopt;
    std::error_code error;
    // equivalent() sees through letter case, ".." and links.
    bool inProgramFolder = program && std::filesystem::equivalent(current, *program, error);
    if (program && !inProgramFolder && writable(*program))
        return program;
    if (userFolder.empty())
        return std::nullopt;
    return userFolder;
}

}  // namespace quorlin
