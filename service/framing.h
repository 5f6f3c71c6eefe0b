#pragma once
// The service's message framing, shared by the service and the window: each message is a
// 4-byte big-endian length followed by that many bytes of JSON text. A length of zero or above
// kMaxMessageBytes loses the framing: the reader refuses it at once, without waiting for the
// body, and the connection is closed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace quorlin::service {

inline constexpr size_t kFrameHeaderBytes = 4;
inline constexpr size_t kMaxMessageBytes = 64 * 1024;

// The header and body of one message; the body must not be longer than kMaxMessageBytes.
std::string encodeFrame(std::string_view body);

// Collects bytes as they arrive and cuts them into message bodies. Not thread-safe: one
// reader per connection.
class FrameReader {
  public:
    void append(std::string_view bytes) { buffer_.append(bytes); }
    // The next whole body, nullopt while it has not fully arrived, or an error once the
    // header announces an impossible length (every later call answers the same error).
    Result<std::optional<std::string>> next();
    // True while bytes of a message that has not fully arrived are held.
    bool holdsPart() const { return !buffer_.empty(); }

  private:
    std::string buffer_;
    bool broken_ = false;
};

}  // namespace quorlin::service
