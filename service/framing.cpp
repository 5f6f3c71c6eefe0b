#include "service/framing.h"

namespace quorlin::service {

std::string encodeFrame(std::string_view body) {
    const auto size = static_cast<uint32_t>(body.size());
    std::string frame;
    frame.reserve(kFrameHeaderBytes + body.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.push_back(static_cast<char>((size >> shift) & 0xff));
    frame.append(body);
    return frame;
}

Result<std::optional<std::string>> FrameReader::next() {
    if (broken_ || buffer_.size() < kFrameHeaderBytes) {
        if (broken_)
            return Error("message framing lost");
        return std::optional<std::string>();
    }
    uint32_t size = 0;
    for (size_t i = 0; i < kFrameHeaderBytes; ++i)
        size = (size << 8) | static_cast<unsigned char>(buffer_[i]);
    if (size == 0 || size > kMaxMessageBytes) {
        broken_ = true;
        return Error("message length " + std::to_string(size) + " is outside 1.." +
                     std::to_string(kMaxMessageBytes));
    }
    if (buffer_.size() < kFrameHeaderBytes + size)
        return std::optional<std::string>();
    std::string body = buffer_.substr(kFrameHeaderBytes, size);
    buffer_.erase(0, kFrameHeaderBytes + size);
    return std::optional<std::string>(std::move(body));
}

}  // namespace quorlin::service
