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

// Sees every line as written, whatever the sink, for keeping recent lines in memory; an empty
// function removes it. It runs with the log's lock held: it must not write log lines itself.
void setLogTap(LogSink tap);

}  // namespace quorlin
