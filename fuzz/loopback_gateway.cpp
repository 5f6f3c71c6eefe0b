/*
 * Plays a scripted peer on one background thread: serveNext hands over a script, run accepts a
 * connection for it, serve plays it, and waitServed blocks until that is over. The mutex guards
 * the script and both flags, while the socket work runs outside it. Call serveNext before the
 * client connects and waitServed before the next serveNext, since a script not yet taken would be
 * replaced.
 */
#include "fuzz/loopback_gateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <boost/beast/core/detail/sha1.hpp>

#include "platform/base64.h"

namespace quorlin::fuzz {
namespace {

constexpr int kWaitMs = 2000;
constexpr size_t kMaxRequestBytes = 16 * 1024;

// Poll also reports hang-ups and errors unasked, so true may mean that the next recv or send
// fails; a timeout gives false.
bool waitFor(int fd, short events, int ms) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, ms) > 0;
}

std::string readRequest(int fd) {
    std::string request;
    char chunk[2048];
    // The size is tested before each read, so a request can end up to 2047 bytes over the limit.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes &&
           waitFor(fd, POLLIN, kWaitMs)) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        request.append(chunk, static_cast<size_t>(n));
    }
    return request;
}

std::string headerValue(const std::string& request, const std::string& name) {
    // The leading line break ties the name to the start of a line, so the same text inside another
    // header's value does not match. Case must match too.
    size_t at = request.find("\r\n" + name + ":");
    if (at == std::string::npos)
        return "";
    size_t start = request.find_first_not_of(' ', at + 2 + name.size() + 1);
    size_t end = request.find("\r\n", start);
    return start == std::string::npos ? "" : request.substr(start, end - start);
}

void writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size() && waitFor(fd, POLLOUT, kWaitMs)) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the process.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// Closing a socket with unread input can make TCP send a reset, which may cost the client bytes it
// has not read yet; hence the reading before the close.
void drainUntilClosed(int fd) {
    char chunk[4096];
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < until && waitFor(fd, POLLIN, kWaitMs)) {
        if (::recv(fd, chunk, sizeof chunk, 0) <= 0)
            return;
    }
}

}  // namespace

std::string webSocketAccept(const std::string& key) {
    // Beast's own SHA-1: the fuzzer's leak check then sees no library state of OpenSSL's.
    std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    boost::beast::detail::sha1_context context;
    boost::beast::detail::init(context);
    boost::beast::detail::update(context, text.data(), text.size());
    char digest[boost::beast::detail::sha1_context::digest_size];
    boost::beast::detail::finish(context, digest);
    return base64Encode(std::string(digest, sizeof digest));
}

LoopbackGateway::LoopbackGateway() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the system picks a free one at bind and getsockname reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("fuzz: loopback gateway");
        std::abort();
    }
    port_ = ntohs(address.sin_port);
    // Started last, because the thread uses the listening socket at once.
    thread_ = std::thread([this] { run(); });
}

LoopbackGateway::~LoopbackGateway() {
    {
        std::lock_guard lock(mu_);
        ending_ = true;
        changed_.notify_all();
    }
    // The thread may still be polling or accepting on the listener, so it must end before the
    // socket is closed.
    thread_.join();
    ::close(listener_);
}

void LoopbackGateway::serveNext(bool upgrade, std::string bytes) {
    std::lock_guard lock(mu_);
    next_ = Script{upgrade, std::move(bytes)};
    // Set here and not by the thread, so a waitServed that comes before the thread wakes still
    // waits.
    serving_ = true;
    changed_.notify_all();
}

void LoopbackGateway::waitServed() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return !serving_; });
}

void LoopbackGateway::run() {
    for (;;) {
        Script script;
        {
            std::unique_lock lock(mu_);
            changed_.wait(lock, [&] { return ending_ || next_.has_value(); });
            if (ending_)
                return;
            script = std::move(*next_);
            next_.reset();
        }
        // If no client connects in time the script is dropped, yet the flag below is still cleared
        // and waitServed returns.
        if (waitFor(listener_, POLLIN, kWaitMs)) {
            int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                serve(connection, script);
                ::close(connection);
            }
        }
        std::lock_guard lock(mu_);
        serving_ = false;
        changed_.notify_all();
    }
}

void LoopbackGateway::serve(int connection, const Script& script) {
    std::string request = readRequest(connection);
    std::string answer;
    // Without the upgrade, the script's bytes are the whole answer, status line included.
    if (script.upgrade) {
        answer =
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            webSocketAccept(headerValue(request, "Sec-WebSocket-Key")) + "\r\n\r\n";
    }
    writeAll(connection, answer + script.bytes);
    ::shutdown(connection, SHUT_WR);
    drainUntilClosed(connection);
}

}  // namespace quorlin::fuzz
