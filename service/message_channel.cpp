#include "service/message_channel.h"

namespace quorlin::service {

Result<std::optional<std::string>> MessageChannel::receive() {
    for (;;) {
        auto body = reader_.next();
        if (!body || *body)
            return body;
        char chunk[4096];
        auto got = stream_->readSome(chunk, sizeof chunk);
        if (!got)
            return got.error();
        if (*got == 0)
            return std::optional<std::string>();
        reader_.append(std::string_view(chunk, *got));
    }
}

Result<void> MessageChannel::send(std::string_view body) {
    if (body.size() > kMaxMessageBytes)
        return Error("message of " + std::to_string(body.size()) + " bytes is too long");
    std::lock_guard lock(sendMu_);
    return stream_->writeAll(encodeFrame(body));
}

}  // namespace quorlin::service
