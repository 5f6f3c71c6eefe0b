#include "service/message_channel.h"

#include <algorithm>

namespace quorlin::service {

Result<std::optional<std::string>> MessageChannel::receive() {
    std::optional<std::chrono::steady_clock::time_point> partDeadline;
    for (;;) {
        auto body = reader_.next();
        if (!body || *body)
            return body;
        if (partLimit_ && reader_.holdsPart() && !partDeadline)
            partDeadline = std::chrono::steady_clock::now() + *partLimit_;
        char chunk[4096];
        auto got = partDeadline ? readBefore(*partDeadline, chunk, sizeof chunk)
                                : stream_->readSome(chunk, sizeof chunk);
        if (!got)
            return got.error();
        if (*got == 0)
            return std::optional<std::string>();
        reader_.append(std::string_view(chunk, *got));
    }
}

Result<size_t> MessageChannel::readBefore(std::chrono::steady_clock::time_point deadline,
                                          char* into, size_t room) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    auto got = stream_->readSomeWithin(into, room, std::max(left, std::chrono::milliseconds(0)));
    if (!got && got.error().is(ErrorKind::TimedOut))
        return Error(ErrorKind::TimedOut, "half a message, the rest not sent within " +
                                              std::to_string(partLimit_->count()) + " ms");
    return got;
}

Result<void> MessageChannel::send(std::string_view body) {
    if (body.size() > kMaxMessageBytes)
        return Error("message of " + std::to_string(body.size()) + " bytes is too long");
    std::lock_guard lock(sendMu_);
    return stream_->writeAll(encodeFrame(body));
}

}  // namespace quorlin::service
