#pragma once
// Whole-file reads and writes. Paths are UTF-8. Windows files carry no POSIX mode: there a new
// file takes the permissions of its folder and `mode` is not applied.
//
// Writes never go through an existing file: the content goes into a fresh temporary file of
// an unpredictable name beside the target, created exclusively (on Linux without following
// links), and the temporary is then renamed over the target. A link planted under the target's
// name is replaced, never written through; whatever it pointed at stays as it was.

#include <sys/types.h>
#include <string>

#include "platform/result.h"

namespace quorlin {

// Reads a regular file whole (a link to one is followed). Pipes, sockets, devices and folders
// are refused without blocking.
Result<std::string> readWholeFile(const std::string& path);

// A temporary file written in full beside its target and not yet in place. Committing renames
// it over the target; one that is dropped uncommitted is removed.
class StagedFile {
  public:
    StagedFile(std::string temp, std::string target)
        : temp_(std::move(temp)), target_(std::move(target)) {}
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    ~StagedFile();

    // Puts the content in place of the target. The error names the target.
    Result<void> commit();

  private:
    std::string temp_;  // empty once committed or moved from
    std::string target_;
};

// Writes `content` with `mode` into a temporary beside `path`, flushed to disk.
Result<StagedFile> stageFile(const std::string& path, const std::string& content, mode_t mode);

// stageFile and commit: a crash part-way leaves either the old file or the new one, never a
// mixture. Errors name `path`.
Result<void> replaceFileAtomically(const std::string& path, const std::string& content,
                                   mode_t mode);

// Creates or replaces `path` whole with `content` and `mode`; the same as
// replaceFileAtomically.
Result<void> writeWholeFile(const std::string& path, const std::string& content, mode_t mode);

// Whether a directory entry of that name exists, of any kind (a dangling link counts).
bool entryExists(const std::string& path);

// Renames `from` to `to` unless `to` already exists: true when moved, false when `to` was
// taken (nothing moves), an error when the rename failed. Links are renamed, not followed.
Result<bool> moveAsideUnlessTaken(const std::string& from, const std::string& to);

}  // namespace quorlin
