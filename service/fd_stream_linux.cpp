#include "service/fd_stream_linux.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quorlin::service {

FdStream::~FdStream() {
    ::close(fd_);
}

Result<size_t> FdStream::readSome(char* into, size_t room) {
    for (;;) {
        ssize_t got = ::recv(fd_, into, room, 0);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno == EINTR)
            continue;
        if (errno == ECONNRESET)
            return size_t{0};
        return Error(std::string("read: ") + std::strerror(errno));
    }
}

Result<size_t> FdStream::readSomeWithin(char* into, size_t room, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watched{fd_, POLLIN, 0};
        // A shutdown on another thread wakes the poll (the socket reads as ended).
        int ready = ::poll(&watched, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready > 0)
            return readSome(into, room);
        if (ready == 0)
            return Error(ErrorKind::TimedOut,
                         "nothing read for " + std::to_string(limit.count()) + " ms");
        if (errno != EINTR)
            return Error(std::string("poll: ") + std::strerror(errno));
    }
}

Result<void> FdStream::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return Error(std::string("write: ") + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return {};
}

void FdStream::shutdown() {
    ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace quorlin::service
