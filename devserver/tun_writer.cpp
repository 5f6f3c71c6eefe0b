/*
 * Collects packets in a queue under one lock and writes them to the TUN descriptor in merged
 * batches under another, so that queueing does not wait for device writes.
 */
#include "devserver/tun_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace quorlin::devserver {

TunWriter::TunWriter(int fd, const ServerLog& log) : fd_(fd), log_(log) {}

void TunWriter::write(Packet packet) {
    std::lock_guard lock(queueMu_);
    if (queue_.size() >= kMaxTunWriteQueue) {
        log_.detail("TUN write queue full; packet dropped");
        return;
    }
    queue_.push_back(std::move(packet));
}

void TunWriter::flush() {
    std::lock_guard turn(flushMu_);
    // Must precede the swap, which hands this vector to queue_: packets left in it would be queued
    // and written a second time.
    batch_.clear();
    {
        std::lock_guard lock(queueMu_);
        batch_.swap(queue_);
    }
    if (batch_.empty())
        return;
    views_.assign(batch_.begin(), batch_.end());
    coalescer_.prepare(views_);
    const tunnel::PacketBatch& writes = coalescer_.writes();
    for (size_t i = 0; i < writes.count(); ++i) {
        // A TUN write takes a whole packet or nothing; a full device drops it as a router would.
        if (::write(fd_, writes[i].data(), writes[i].size()) < 0)
            log_.detail(std::string("TUN write dropped a packet: ") + std::strerror(errno));
    }
}

}  // namespace quorlin::devserver
