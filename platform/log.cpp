/*
 * Builds each line before taking the lock, then hands it to the tap and to either the sink or
 * standard output, all under one mutex that also guards replacing either function.
 */
#include "platform/log.h"

#include <cstdio>
#include <mutex>

namespace quorlin {
namespace {

std::mutex& sinkMutex() {
    static std::mutex mu;
    return mu;
}

LogSink& currentSink() {
    static LogSink sink;  // guarded by sinkMutex()
    return sink;
}

LogSink& currentTap() {
    static LogSink tap;  // guarded by sinkMutex()
    return tap;
}

}  // namespace

void logLine(std::string_view tag, std::string_view text) {
    std::string line;
    line.reserve(tag.size() + text.size() + 4);
    line.append("[").append(tag).append("] ").append(text).append("\n");
    std::lock_guard lock(sinkMutex());
    if (currentTap())
        currentTap()(line);
    // The sink also runs under the non-recursive mutex, so it must not log or call a setter.
    if (currentSink()) {
        currentSink()(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void setLogSink(LogSink sink) {
    std::lock_guard lock(sinkMutex());
    currentSink() = std::move(sink);
}

void setLogTap(LogSink tap) {
    std::lock_guard lock(sinkMutex());
    currentTap() = std::move(tap);
}

}  // namespace quorlin
