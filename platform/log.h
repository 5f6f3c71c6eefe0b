#pragma once
// Diagnostic lines: one line per event on standard output, "[Tag] text\n", written whole so that
// lines from different threads never mix. There are no levels and no log file.

#include <functional>
#include <string>
#include <string_view>

namespace quorlin {

// `tag` without brackets, for example "Quorlin Client".
void logLine(std::string_view tag, std::string_view text);

// Tests capture lines by installing a sink; an empty function restores standard output.
using LogSink = std::function<void(const std::string& line)>;
void setLogSink(LogSink sink);

}  // namespace quorlin
