#pragma once
// The folder the client works in. It keeps client_config.json and its profiles in the working
// directory. Started from a per-machine install's Start-menu shortcut, that directory is the
// install folder, which an ordinary user may not write; started by the Run key at log-on, it is
// whatever folder Windows gives (often the system folder). Every save would fail there, so
// only then does the client move: to its own folder when that takes files (a client unpacked
// into a folder of the user's), else to a folder of the user's own.

#include <filesystem>
#include <functional>
#include <optional>

namespace quorlin {

// The folder to move to, or nothing when the client stays where it was started: it moves only
// when `writable` says `current` cannot take a file, to `program` when that can, else to
// `userFolder`.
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
