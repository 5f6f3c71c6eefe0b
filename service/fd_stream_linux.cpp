#include "service/fd_stream_linux.h"

#include <sys/socket.h>
#include <unistd.h>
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
