#pragma once
// Writes packets to a TUN descriptor on a thread of its own. A TUN write runs the receiving
// host's network stack (for TCP, its whole receive path) in the writer's context; doing that on
// the thread that reads the data channels leaves that thread less time to relay. The thread takes
// everything queued while it was writing in one go and merges the TCP segments in it (the device
// is opened with virtio-net headers; see tcp_coalescer.h).

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "devserver/ipv4_packet.h"
#include "devserver/server_log.h"
#include "devserver/tcp_coalescer.h"

namespace quorlin::devserver {

// Packets waiting for the writer beyond this are dropped, as a router drops on a full queue.
inline constexpr size_t kMaxTunWriteQueue = 4096;

class TunWriter {
  public:
    // `fd` must stay open until this object is destroyed.
    TunWriter(int fd, const ServerLog& log);
    // Stops the thread; packets still queued are dropped.
    ~TunWriter();
    TunWriter(const TunWriter&) = delete;
    TunWriter& operator=(const TunWriter&) = delete;

    // Queues one packet; returns at once. Any thread.
    void write(Packet packet);

  private:
    void run();

    const int fd_;
    const ServerLog& log_;
    std::mutex mu_;
    std::condition_variable wake_;
    // guarded by mu_:
    std::vector<Packet> queue_;
    bool stopping_ = false;
    TcpCoalescer coalescer_;  // writer thread only
    std::thread thread_;      // last: starts once everything above exists
};

}  // namespace quorlin::devserver
