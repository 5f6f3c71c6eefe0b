#pragma once
// Writes packets to a TUN descriptor in batches. Packets are queued as they are routed and
// written when the routing thread has finished its batch (one socket read's worth of frames),
// merged where they are TCP segments of one flow (the device is opened with virtio-net
// headers; see tunnel/tcp_coalescer.h). The writes run on the routing thread rather than on one of
// their own: merged, they are few and cheap, and a hand-over to another thread would cost a
// wake-up per batch, which shows in the round-trip time of every ping.

#include <cstddef>
#include <mutex>
#include <vector>

#include "devserver/ipv4_packet.h"
#include "devserver/server_log.h"
#include "tunnel/tcp_coalescer.h"

namespace quorlin::devserver {

// Packets queued beyond this before a flush are dropped, as a router drops on a full queue.
inline constexpr size_t kMaxTunWriteQueue = 4096;

class TunWriter {
  public:
    // `fd` must stay open, and non-blocking, while this object is used.
    TunWriter(int fd, const ServerLog& log);
    TunWriter(const TunWriter&) = delete;
    TunWriter& operator=(const TunWriter&) = delete;

    // Queues one packet. Any thread.
    void write(Packet packet);
    // Writes everything queued so far. Any thread; concurrent flushes take turns, so batches
    // reach the device in the order they were queued.
    void flush();

  private:
    const int fd_;
    const ServerLog& log_;
    std::mutex queueMu_;
    std::vector<Packet> queue_;  // guarded by queueMu_
    std::mutex flushMu_;
    // guarded by flushMu_:
    std::vector<Packet> batch_;
    std::vector<tunnel::PacketView> views_;
    tunnel::TcpCoalescer coalescer_;
};

}  // namespace quorlin::devserver
