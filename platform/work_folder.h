#pragma once
// The folder the client works in. It keeps client_config.json and its profiles in the working
// directory. Started from a per-machine install's Start-menu shortcut, that directory is the
// install folder, which an ordinary user may not write: every save would fail. Only then does
// the client move to a folder of the user's own.

#include <filesystem>
#include <functional>
#include <optional>

namespace quorlin {

// The folder to move to, or nothing when the client stays where it was started: it moves only
// when `current` is the program's own folder and `writable` says it cannot take a file.
std::optional<std::filesystem::path> workFolderToMoveTo(
    const std::filesystem::path& current, const std::optional<std::filesystem::path>& program,
    const std::function<bool(const std::filesystem::path&)>& writable,
    const std::filesystem::path& userFolder);

// Whether a new file can be made in `folder` (made and removed again).
bool canCreateFileIn(const std::filesystem::path& folder);

// Moves the process's working directory by workFolderToMoveTo, with the user's folder for the
// client (Windows: %LOCALAPPDATA%\Quorlin, made when missing). On Linux, where a desktop entry
// starts the client in the user's home, it never moves. Returns the folder moved to.
std::optional<std::filesystem::path> settleWorkFolder();

}  // namespace quorlin
