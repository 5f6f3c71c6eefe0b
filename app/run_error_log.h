#pragma once

#include <string>

namespace quorlin {

inline constexpr const char* kRunErrorLogName = "run_error.log";

// Replaces `path` with the one line "Run Error: <message>\n" (0644); a failed write is ignored.
void writeRunErrorLog(const std::string& path, const std::string& message);

}  // namespace quorlin
