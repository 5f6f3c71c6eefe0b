#include "devserver/tun_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace quorlin::devserver {

TunWriter::TunWriter(int fd, const ServerLog& log)
    : fd_(fd), log_(log), thread_([this] { run(); }) {}

TunWriter::~TunWriter() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void TunWriter::write(Packet packet) {
    bool wasEmpty;
    {
        std::lock_guard lock(mu_);
        if (stopping_ || queue_.size() >= kMaxTunWriteQueue) {
            log_.detail("TUN write queue full; packet dropped");
            return;
        }
        wasEmpty = queue_.empty();
        queue_.push_back(std::move(packet));
    }
    // A writer with work queued is awake already; only an idle one needs waking.
    if (wasEmpty)
        wake_.notify_one();
}

void TunWriter::run() {
    std::vector<Packet> batch;
    for (;;) {
        batch.clear();
        {
            std::unique_lock lock(mu_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            batch.swap(queue_);
        }
        coalescer_.prepare(batch);
        for (const auto& w : coalescer_.writes()) {
            // A TUN write takes a whole packet or nothing; a full device drops it as a router
            // would.
            if (::write(fd_, coalescer_.bytes() + w.offset, w.size) < 0)
                log_.detail(std::string("TUN write dropped a packet: ") + std::strerror(errno));
        }
    }
}

}  // namespace quorlin::devserver
