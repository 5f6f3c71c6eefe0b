#pragma once
// One client's data channel: a WebSocket carrying one IP packet per binary message. Text
// messages and empty messages are ignored; pings are answered and close frames honoured by the
// WebSocket layer. Runs on the strand of its connection; owned by its pending operations.

#include <deque>
#include <memory>
#include <string>

#include "devserver/beast.h"
#include "devserver/packet_switch.h"
#include "devserver/server_log.h"

namespace quorlin::devserver {

// The largest message accepted: one IPv4 packet. A larger one ends the channel.
inline constexpr size_t kMaxPacketBytes = 65535;
// Packets waiting for a slow client beyond this are dropped.
inline constexpr size_t kMaxQueuedPackets = 1024;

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
    void finish(const std::string& why);

    websocket::stream<beast::tcp_stream> ws_;
    PacketSwitch& packets_;
    const ServerLog& log_;
    const uint32_t vip_;
    beast::flat_buffer buffer_;
    std::deque<Packet> queue_;  // strand only
    bool writing_ = false;      // strand only
    bool open_ = false;         // strand only: accepted and not yet ended
    bool closing_ = false;      // strand only
};

}  // namespace quorlin::devserver
