#pragma once
// Moves IP packets between data channels, the TUN device and the built-in echo responder, by
// destination address. A packet from a channel must carry that channel's own address as its
// source; packets of blocked devices are dropped. Thread-safe.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "devserver/control_state.h"
#include "devserver/ipv4_packet.h"
#include "devserver/server_log.h"

namespace quorlin::devserver {

// Something that packets can be handed to. deliver() and close() must return at once (they queue
// work on the sink's own executor) and may be called from any thread.
class PacketSink {
  public:
    virtual ~PacketSink() = default;
    virtual void deliver(Packet packet) = 0;
    // A sink may hold what it was delivered until this is called.
    virtual void flush() {}
    // Ends the sink: with a close frame, or `abrupt`ly by closing the connection under it.
    virtual void close(bool abrupt) = 0;
};

class PacketSwitch {
  public:
    PacketSwitch(const ControlState& state, const ServerLog& log);

    // Registers the channel of `vip`; an earlier channel of the same address is closed.
    void attach(uint32_t vip, const std::shared_ptr<PacketSink>& sink);
    // Removes the channel of `vip` if it is still `sink`.
    void detach(uint32_t vip, const PacketSink* sink);
    void setTun(std::shared_ptr<PacketSink> tun);

    // Packets routed to the TUN device may wait until flush(): a channel routes every packet of
    // one read, then flushes once.
    void fromChannel(uint32_t vip, Packet packet);
    void flush();
    void fromTun(Packet packet);

    // Closes every channel; answers how many there were.
    size_t closeAll(bool abrupt);
    std::vector<uint32_t> connectedVips() const;
    // Forgets every sink (at shut-down, after the threads have ended).
    void clear();

    uint64_t droppedPackets() const { return dropped_.load(); }

  private:
    std::shared_ptr<PacketSink> channelOf(uint32_t vip) const;
    std::shared_ptr<PacketSink> tun() const;
    void drop(const char* why);

    const ControlState& state_;
    const ServerLog& log_;
    std::atomic<uint64_t> dropped_{0};
    mutable std::mutex mu_;
    // guarded by mu_:
    std::map<uint32_t, std::weak_ptr<PacketSink>> channels_;
    std::shared_ptr<PacketSink> tun_;
};

}  // namespace quorlin::devserver
