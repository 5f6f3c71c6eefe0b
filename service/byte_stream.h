#pragma once
// A connected local stream (a Unix socket, a named pipe), as the service and the window see it.
// One thread reads while others may write; `shutdown` may be called from any thread.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/result.h"

namespace quorlin::service {

class ByteStream {
  public:
    virtual ~ByteStream() = default;
    // Up to `room` bytes; 0 once the peer has closed or shutdown was called.
    virtual Result<size_t> readSome(char* into, size_t room) = 0;
    // As readSome, but an error of kind TimedOut when nothing came within `limit`.
    virtual Result<size_t> readSomeWithin(char* into, size_t room,
                                          std::chrono::milliseconds limit) = 0;
    virtual Result<void> writeAll(std::string_view bytes) = 0;
    // Ends a read blocked on another thread, and every later one.
    virtual void shutdown() = 0;
};

}  // namespace quorlin::service
