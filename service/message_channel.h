#pragma once
// Whole messages over a ByteStream: each receive returns one message body, each send writes
// one frame. One thread receives; any thread may send (sends are serialised here).

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "service/byte_stream.h"
#include "service/framing.h"

namespace quorlin::service {

class MessageChannel {
  public:
    explicit MessageChannel(std::shared_ptr<ByteStream> stream,
                            std::optional<std::chrono::milliseconds> partLimit = std::nullopt)
        : stream_(std::move(stream)), partLimit_(partLimit) {}

    // The next body; nullopt once the peer has closed. An error means the stream failed, the
    // framing is lost (the peer sent an impossible length) or, with a part limit, a message
    // begun did not complete within it (kind TimedOut): nothing more can be read.
    Result<std::optional<std::string>> receive();
    Result<void> send(std::string_view body);
    void shutdown() { stream_->shutdown(); }

  private:
    Result<size_t> readBefore(std::chrono::steady_clock::time_point deadline, char* into,
                              size_t room);

    std::shared_ptr<ByteStream> stream_;
    // How long a message may take from its first byte to its last; none: no limit. A peer
    // that sends half a message and waits would otherwise hold its connection for ever.
    std::optional<std::chrono::milliseconds> partLimit_;
    FrameReader reader_;  // used by the receiving thread only
    std::mutex sendMu_;   // one frame at a time on the stream
};

}  // namespace quorlin::service
