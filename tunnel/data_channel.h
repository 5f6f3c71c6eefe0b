#pragma once
// The WebSocket data channel to the control server: one IP packet per binary message.
//
// The upgrade is Boost.Beast's client handshake, and Beast also reads the incoming messages
// (control frames answered as the protocol wants, fragments joined, size bounded). Outgoing
// data and pings are framed here, so that several queued packets leave in one socket write
// and writers never touch Beast's state while the reader is inside it.
//
// Threading: one reader thread calls readMessage; writers call the write operations with the
// caller's write lock held (the same lock given to guardRepliesWith, which also serialises the
// pongs and close replies Beast sends from the reader thread); closeNow may be called from any
// thread at any time and wakes both sides. Destroy the channel only after every thread has
// left it.
//
// A data write that cannot finish (no byte taken for the stall limit, or a socket error) ends
// the channel: it is shut down at once, and the reader's pending and later reads fail with
// that write's error, so the link is reported lost as for a read failure.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "tunnel/mask_keys.h"
#include "tunnel/round_trip.h"
#include "tunnel/timing.h"

namespace quorlin::tunnel {

// Large enough for the largest IP packet; anything far larger is taken as a broken channel
// rather than a reason to grow without limit.
inline constexpr size_t kMaxMessageBytes = 256 * 1024;

class SocketStream;
class FrameBatch;

// The host part of a ws:// or wss:// URL (without brackets), or nothing when it does not parse.
std::optional<std::string> dataChannelHost(const std::string& url);

struct Message {
    bool binary = false;
    const uint8_t* data = nullptr;  // valid until the next readMessage
    size_t size = 0;
};

// The server's answer when it refused the upgrade with an HTTP response.
struct RefusedUpgrade {
    int status = 0;
    std::string statusText;  // the status line after the protocol version: "401 Unauthorized"
};

struct DialFailure {
    Error error;
    std::optional<RefusedUpgrade> refused;
};

class DataChannel {
  public:
    ~DataChannel();
    DataChannel(const DataChannel&) = delete;
    DataChannel& operator=(const DataChannel&) = delete;

    // Connects, with TLS for "wss" (default certificate checks), and upgrades; `limit` bounds
    // the whole handshake. No headers beyond the handshake's own, no proxy.
    static Result<std::unique_ptr<DataChannel>> dial(const std::string& url,
                                                     std::chrono::milliseconds limit,
                                                     DialFailure* failure);

    void guardRepliesWith(std::mutex& writeLock);
    // How long a data write, or a pong or close reply, may go without progress (by default
    // kWriteStallLimit). Call before the relay starts.
    void limitWriteStalls(std::chrono::milliseconds stall);
    // Times each ping until its pong into `meter`. Call before the relay starts.
    void measureRoundTripsWith(std::shared_ptr<RoundTripMeter> meter);
    // Hands every pong's payload to `listener` as well, on the reader thread. Call before the
    // relay starts.
    void onPong(std::function<void(std::string_view payload)> listener);

    // Waits for the next data message; control frames are handled inside.
    Result<Message> readMessage();
    // True when bytes of a further message have arrived already, so that the next readMessage
    // is unlikely to wait. Reader thread only.
    bool hasBufferedInput() const;

    // Writes the frames collected in `batch` in one go and empties it; a failure ends the
    // channel (above).
    Result<void> writeBatch(FrameBatch& batch);
    // `deadline` bounds the whole ping.
    Result<void> writePing(std::string_view payload, std::chrono::milliseconds deadline);

    // Shuts the connection down at once, without a close frame; pending calls fail.
    void closeNow();

    struct Parts;

  private:
    explicit DataChannel(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

// Outgoing binary messages, masked and framed into one buffer for one socket write.
class FrameBatch {
  public:
    FrameBatch();
    explicit FrameBatch(MaskKeys keys);
    ~FrameBatch();
    // False when the packet does not fit any more; write the batch and try again.
    bool add(const uint8_t* packet, size_t size);
    bool empty() const { return used_ == 0; }
    const uint8_t* data() const { return buffer_.get(); }
    size_t size() const { return used_; }
    void clear() { used_ = 0; }

  private:
    std::unique_ptr<uint8_t[]> buffer_;
    size_t used_ = 0;
    MaskKeys keys_;
};

}  // namespace quorlin::tunnel
