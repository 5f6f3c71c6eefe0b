#pragma once
// How many connections the service holds at once, in total and per user, so that one member
// cannot take every descriptor and thread. Not thread-safe: the caller holds its own lock.

#include <cstddef>
#include <cstdint>
#include <map>

namespace quorlin::service {

struct ConnectionCaps {
    size_t total = 128;
    size_t perUser = 8;
};

// The caps for a process allowed `descriptors` open files: connections get at most a quarter
// of them, the rest stays for the tunnel (adapter, data channel, offloaded connections) and
// for the sanitizer builds, whose checks open descriptors of their own.
ConnectionCaps capsForDescriptors(uint64_t descriptors);

class ConnectionLimits {
  public:
    explicit ConnectionLimits(ConnectionCaps caps) : caps_(caps) {}
    // True when a connection of `user` fits, which then counts until `release`.
    bool tryTake(uint32_t user);
    void release(uint32_t user);

  private:
    ConnectionCaps caps_;
    size_t total_ = 0;
    std::map<uint32_t, size_t> perUser_;
};

}  // namespace quorlin::service
