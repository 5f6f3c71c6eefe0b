#pragma once
// Whole messages over a ByteStream: each receive returns one message body, each send writes
// one frame. One thread receives; any thread may send (sends are serialised here).

#include <mutex>
#include <optional>
#include <string>

#include "service/byte_stream.h"
#include "service/framing.h"

namespace quorlin::service {

class MessageChannel {
  public:
    explicit MessageChannel(std::shared_ptr<ByteStream> stream) : stream_(std::move(stream)) {}

    // The next body; nullopt once the peer has closed. An error means the stream failed or
    // the framing is lost (the peer sent an impossible length): nothing more can be read.
    Result<std::optional<std::string>> receive();
    Result<void> send(std::string_view body);
    void shutdown() { stream_->shutdown(); }

  private:
    std::shared_ptr<ByteStream> stream_;
    FrameReader reader_;  // used by the receiving thread only
    std::mutex sendMu_;   // one frame at a time on the stream
};

}  // namespace quorlin::service
