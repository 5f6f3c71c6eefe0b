#pragma once
// One client's data channel: a WebSocket carrying one IP packet per binary message. Text
// messages and empty messages are ignored; pings are answered and close frames honoured.
// Beast runs the upgrade; after it the channel speaks the frames itself (websocket_frames.h):
// it reads the socket in large chunks and parses every frame in them in one go, and writes
// everything queued for the client in one socket write, so that the per-packet cost is a
// copy, not a system call. Runs on the strand of its connection; owned by its pending
// operations. A channel that receives nothing for a whole idle period (between one and two of
// kChannelIdleTimeout) is cut.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devserver/beast.h"
#include "devserver/packet_switch.h"
#include "devserver/server_log.h"
#include "devserver/websocket_frames.h"

namespace quorlin::devserver {

// The largest message accepted: one IPv4 packet. A larger one ends the channel.
inline constexpr size_t kMaxPacketBytes = 65535;
// Packets waiting for a slow client beyond this are dropped.
inline constexpr size_t kMaxQueuedPackets = 1024;
inline constexpr std::chrono::seconds kChannelIdleTimeout{300};
// How long a closing channel waits for the client's close frame or for its last write.
inline constexpr std::chrono::seconds kChannelCloseTimeout{5};
// Bytes read from the socket at a time; always more than one whole frame.
inline constexpr size_t kChannelReadChunkBytes = 256 * 1024;

class DataChannel : public PacketSink, public std::enable_shared_from_this<DataChannel> {
  public:
    DataChannel(beast::tcp_stream stream, PacketSwitch& packets, const ServerLog& log,
                uint32_t vip);

    // Completes the upgrade that `request` asked for, then relays until the channel ends.
    // `early` holds what the client sent after the request, read along with it.
    void start(HttpRequest request, std::span<const uint8_t> early);

    void deliver(Packet packet) override;
    void close(bool abrupt) override;

  private:
    void onAccept(beast::error_code ec);
    void readNext();
    void onRead(beast::error_code ec, size_t bytes);
    // Handles the whole frames from `done` on, advancing it. False when the channel reads no
    // further.
    bool handleFrames(size_t& done);
    bool handleFrame(const ClientFrame& frame);
    bool endMessage();
    void refuse(uint16_t code, const std::string& why);
    void sendClose(std::vector<uint8_t> payload);
    void queueControl(Opcode opcode, std::span<const uint8_t> payload);
    void writeNext();
    void onWritten(beast::error_code ec);
    void watchIdle();
    void cutAfterWrites();
    void lingerThenCut();
    void drainThenCut();
    void cutConnection();
    void finish(const std::string& why);

    std::optional<websocket::stream<beast::tcp_stream>> upgrade_;  // until the upgrade is done
    tcp::socket socket_;
    net::steady_timer idle_;
    net::steady_timer closeDeadline_;
    PacketSwitch& packets_;
    const ServerLog& log_;
    const uint32_t vip_;

    // strand only:
    std::unique_ptr<uint8_t[]> in_;
    size_t inEnd_ = 0;
    Packet message_;  // a fragmented message being assembled
    bool inMessage_ = false;
    bool messageIsBinary_ = false;
    bool open_ = false;            // accepted and not yet ended
    bool closing_ = false;         // a close frame is queued or the connection is being cut
    bool cutWhenWritten_ = false;  // cut the connection once the queued bytes are out
    bool readSinceCheck_ = false;  // a frame arrived since the last idle check
    std::vector<Packet> sending_;
    std::vector<uint8_t> wire_;  // the bytes of the write in flight

    std::mutex outMu_;
    // guarded by outMu_:
    std::vector<Packet> outbox_;
    std::vector<uint8_t> controlFrames_;  // pongs and the close frame, already framed
    bool writeScheduled_ = false;         // a write is posted or in flight
    bool outClosed_ = false;              // nothing more is sent
};

}  // namespace quorlin::devserver
