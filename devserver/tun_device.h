#pragma once
// A TUN device of the server's own (IFF_TUN | IFF_NO_PI): it carries the gateway address with
// the pool's mask, so that the host routes the pool through it, and relays packets between the
// host and the data channels. Needs root or CAP_NET_ADMIN. The device disappears when the
// server closes it.

#include <array>
#include <memory>
#include <string>

#include "devserver/beast.h"
#include "devserver/packet_switch.h"
#include "devserver/tun_writer.h"
#include "platform/result.h"

namespace quorlin::devserver {

class TunDevice : public PacketSink, public std::enable_shared_from_this<TunDevice> {
  public:
    // Creates (or attaches to) the device `name`, gives it `address`/`mask` and `mtu`, brings it
    // up, and starts reading into `packets` on `io`.
    static Result<std::shared_ptr<TunDevice>> open(net::io_context& io, const std::string& name,
                                                   uint32_t address, uint32_t mask, int mtu,
                                                   PacketSwitch& packets, const ServerLog& log);
    ~TunDevice() override;

    // Queues one packet for the host, written at the next flush; a packet the device cannot take
    // at once is dropped.
    void deliver(Packet packet) override;
    void flush() override;
    void close(bool abrupt) override;

  private:
    TunDevice(net::io_context& io, int fd, PacketSwitch& packets, const ServerLog& log);
    void readNext();

    net::posix::stream_descriptor descriptor_;
    PacketSwitch& packets_;
    const ServerLog& log_;
    std::array<uint8_t, 65536> buffer_{};
    TunWriter writer_;
};

}  // namespace quorlin::devserver
