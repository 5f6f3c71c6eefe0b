#pragma once
// Whole-file reads and writes. Paths are UTF-8. Windows files carry no POSIX mode: there a new
// file takes the permissions of its folder and `mode` is not applied.

#include <sys/types.h>
#include <string>

#include "platform/result.h"

namespace quorlin {

Result<std::string> readWholeFile(const std::string& path);

// Replaces `path` with `content` through a temporary file in the same folder and a rename, so
// that a crash part-way leaves either the old file or the new one, never a mixture.
Result<void> replaceFileAtomically(const std::string& path, const std::string& content,
                                   mode_t mode);

// Creates or truncates `path` and writes `content` with `mode`.
Result<void> writeWholeFile(const std::string& path, const std::string& content, mode_t mode);

}  // namespace quorlin
