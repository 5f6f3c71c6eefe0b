#pragma once
// One client's data channel: a WebSocket carrying one IP packet per binary message. Text
// messages and empty messages are ignored; pings are answered and close frames honoured by the
// WebSocket layer. Runs on the strand of its connection; owned by its pending operations.
// A channel that receives nothing for a whole idle period (between one and two of
// kChannelIdleTimeout) is cut: a coarse timer of its own instead of the WebSocket layer's,
// which is re-armed on every read and so costs two system calls per packet.

#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "devserver/beast.h"
#include "devserver/chunked_read_stream.h"
#include "devserver/packet_switch.h"
#include "devserver/server_log.h"

namespace quorlin::devserver {

// The largest message accepted: one IPv4 packet. A larger one ends the channel.
inline constexpr size_t kMaxPacketBytes = 65535;
// Packets waiting for a slow client beyond this are dropped.
inline constexpr size_t kMaxQueuedPackets = 1024;
inline constexpr std::chrono::seconds kChannelIdleTimeout{300};

class DataChannel : public PacketSink, public std::enable_shared_from_this<DataChannel> {
  public:
    DataChannel(beast::tcp_stream stream, PacketSwitch& packets, const ServerLog& log,
                uint32_t vip);

    // Completes the upgrade that `request` asked for, then relays until the channel ends.
    void start(HttpRequest request);

    void deliver(Packet packet) override;
    void close(bool abrupt) override;

  private:
    void onAccept(beast::error_code ec);
    void readNext();
    void onRead(beast::error_code ec, size_t bytes);
    void writeNext();
    void watchIdle();
    void cutConnection();
    void finish(const std::string& why);

    websocket::stream<ChunkedReadStream> ws_;
    net::steady_timer idle_;
    PacketSwitch& packets_;
    const ServerLog& log_;
    const uint32_t vip_;
    beast::flat_buffer buffer_;
    std::deque<Packet> queue_;     // strand only
    bool writing_ = false;         // strand only
    bool open_ = false;            // strand only: accepted and not yet ended
    bool closing_ = false;         // strand only
    bool readSinceCheck_ = false;  // strand only: a message arrived since the last idle check
};

}  // namespace quorlin::devserver
