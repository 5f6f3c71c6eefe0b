// The parts of the stream that are the same on every system; the socket and the waiting are in
// socket_stream_linux.cpp / socket_stream_windows.cpp.

#include "tunnel/socket_stream.h"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <cstring>

namespace quorlin::tunnel {

using boost::beast::error_code;

size_t SocketStream::readSome(uint8_t* into, size_t size, error_code& ec) {
    ec = {};
    if (inStart_ == inEnd_) {
        // A request as large as the inbox goes straight to the caller's memory.
        if (size >= kInboxBytes)
            return readFromSocket(into, size, ec);
        inStart_ = 0;
        inEnd_ = readFromSocket(inbox_.get(), kInboxBytes, ec);
        if (ec)
            return 0;
    }
    size_t n = std::min(size, inEnd_ - inStart_);
    std::memcpy(into, inbox_.get() + inStart_, n);
    inStart_ += n;
    return n;
}

SocketStream::Deadline SocketStream::WriteLimit::waitEnd(
    std::chrono::steady_clock::time_point lastProgress) const {
    if (!stall)
        return end;
    auto stalled = lastProgress + *stall;
    return end ? std::min(*end, stalled) : stalled;
}

void SocketStream::writeAll(const uint8_t* data, size_t size, WriteLimit limit, error_code& ec) {
    if (writeFailure_) {
        ec = writeFailure_;
        return;
    }
    sendAll(data, size, limit, ec);
    if (ec)
        writeFailure_ = ec;
}

void teardown(boost::beast::role_type, SocketStream& stream, boost::beast::error_code& ec) {
    stream.shutdownNow();
    ec = {};
}

ErrorKind connectFailureKind(const boost::beast::error_code& ec) {
    if (ec == boost::asio::error::connection_refused)
        return ErrorKind::Refused;
    if (ec == boost::beast::error::timeout)
        return ErrorKind::TimedOut;
    return ErrorKind::Other;
}

}  // namespace quorlin::tunnel
