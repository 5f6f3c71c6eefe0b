#include "tunnel/socket_stream.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <cerrno>
#include <cstring>

namespace quorlin::tunnel {
namespace {

namespace net = boost::asio;
using boost::beast::error_code;
using Clock = std::chrono::steady_clock;

constexpr size_t kInboxBytes = 256 * 1024;

error_code fromErrno(int code) {
    return error_code(code, boost::system::system_category());
}

int pollTimeout(SocketStream::Deadline deadline) {
    if (!deadline)
        return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// OpenSSL's socket BIO writes with write(2), which raises SIGPIPE on a reset connection; this
// one sends with MSG_NOSIGNAL instead.
int bioWrite(BIO* bio, const char* data, int size) {
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    ssize_t n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int bioRead(BIO* bio, char* into, int size) {
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    ssize_t n = ::recv(fd, into, static_cast<size_t>(size), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

long bioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* socketMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "quorlin socket");
        BIO_meth_set_write(m, bioWrite);
        BIO_meth_set_read(m, bioRead);
        BIO_meth_set_ctrl(m, bioControl);
        BIO_meth_set_create(m, bioCreate);
        return m;
    }();
    return method;
}

std::string tlsFailure(SSL* ssl, unsigned long code) {
    long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK)
        return std::string("tls: certificate check failed: ") +
               X509_verify_cert_error_string(verify);
    char text[256] = "tls: handshake failed";
    if (code != 0)
        ERR_error_string_n(code, text, sizeof text);
    return text;
}

bool isIPAddress(const std::string& host) {
    in6_addr ignored;
    return inet_pton(AF_INET, host.c_str(), &ignored) == 1 ||
           inet_pton(AF_INET6, host.c_str(), &ignored) == 1;
}

}  // namespace

SocketStream::SocketStream(net::io_context& context)
    : executor_(context.get_executor()), inbox_(new uint8_t[kInboxBytes]) {}

SocketStream::~SocketStream() {
    if (ssl_ != nullptr)
        SSL_free(ssl_);
    if (fd_ >= 0)
        ::close(fd_);
}

Result<void> SocketStream::tlsSupport() {
    return {};
}

bool SocketStream::waitFor(short events, Deadline deadline, error_code& ec) {
    pollfd entry{fd_, events, 0};
    for (;;) {
        int ready = ::poll(&entry, 1, pollTimeout(deadline));
        if (ready > 0)
            return true;
        if (ready == 0) {
            ec = boost::beast::error::timeout;
            return false;
        }
        if (errno != EINTR) {
            ec = fromErrno(errno);
            return false;
        }
    }
}

Result<void> SocketStream::connect(const std::string& host, const std::string& port,
                                   Deadline deadline) {
    std::string where = "dial tcp " + host + ":" + port + ": ";
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int failed = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); failed != 0)
        return Error(where + "lookup failed: " + gai_strerror(failed));
    std::string lastFailure = "no address";
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          entry->ai_protocol);
        if (fd < 0)
            continue;
        fd_ = fd;
        error_code ec;
        if (::connect(fd, entry->ai_addr, entry->ai_addrlen) != 0 && errno != EINPROGRESS) {
            ec = fromErrno(errno);
        } else if (waitFor(POLLOUT, deadline, ec)) {
            int status = 0;
            socklen_t length = sizeof status;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &length);
            if (status != 0)
                ec = fromErrno(status);
        }
        if (!ec) {
            int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            ::freeaddrinfo(found);
            return {};
        }
        lastFailure = ec == boost::beast::error::timeout ? "i/o timeout" : ec.message();
        ::close(fd);
        fd_ = -1;
        if (ec == boost::beast::error::timeout)
            break;
    }
    ::freeaddrinfo(found);
    return Error(where + lastFailure);
}

Result<void> SocketStream::startTls(const std::string& host, Deadline deadline) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr)
        return Error("tls: no context");
    SSL_CTX_set_default_verify_paths(context);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    ssl_ = SSL_new(context);
    SSL_CTX_free(context);  // the connection keeps its own reference
    if (ssl_ == nullptr)
        return Error("tls: no connection");
    SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (isIPAddress(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl_, host.c_str());
        SSL_set1_host(ssl_, host.c_str());
    }
    BIO* bio = BIO_new(socketMethod());
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd_)));
    SSL_set_bio(ssl_, bio, bio);
    for (;;) {
        ERR_clear_error();
        int done = SSL_connect(ssl_);
        if (done == 1)
            return {};
        int reason = SSL_get_error(ssl_, done);
        error_code ec;
        if (reason == SSL_ERROR_WANT_READ) {
            if (waitFor(POLLIN, deadline, ec))
                continue;
        } else if (reason == SSL_ERROR_WANT_WRITE) {
            if (waitFor(POLLOUT, deadline, ec))
                continue;
        } else if (reason == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
            return Error(errno != 0 ? std::string("tls: ") + std::strerror(errno)
                                    : std::string("tls: unexpected EOF"));
        } else {
            return Error(tlsFailure(ssl_, ERR_get_error()));
        }
        return Error(ec == boost::beast::error::timeout ? "tls: handshake i/o timeout"
                                                        : "tls: " + ec.message());
    }
}

size_t SocketStream::readFromSocket(uint8_t* into, size_t size, error_code& ec) {
    for (;;) {
        if (ssl_ == nullptr) {
            ssize_t n = ::recv(fd_, into, size, 0);
            if (n > 0)
                return static_cast<size_t>(n);
            if (n == 0) {
                ec = net::error::eof;
                return 0;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                ec = fromErrno(errno);
                return 0;
            }
            if (!waitFor(POLLIN, deadline_, ec))
                return 0;
            continue;
        }
        int n;
        int reason;
        {
            std::lock_guard lock(tlsMu_);
            ERR_clear_error();
            n = SSL_read(ssl_, into, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
            reason = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, n);
        }
        if (n > 0)
            return static_cast<size_t>(n);
        short events = reason == SSL_ERROR_WANT_READ    ? POLLIN
                       : reason == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                        : 0;
        if (events == 0) {
            ec = reason == SSL_ERROR_SYSCALL && errno != 0 ? fromErrno(errno) : net::error::eof;
            return 0;
        }
        if (!waitFor(events, deadline_, ec))
            return 0;
    }
}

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

void SocketStream::writeAll(const uint8_t* data, size_t size, Deadline deadline, error_code& ec) {
    ec = {};
    while (size > 0) {
        ssize_t n;
        short wait = POLLOUT;
        if (ssl_ == nullptr) {
            n = ::send(fd_, data, size, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                ec = fromErrno(errno);
                return;
            }
        } else {
            int reason;
            {
                std::lock_guard lock(tlsMu_);
                ERR_clear_error();
                n = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
                reason = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, static_cast<int>(n));
            }
            if (n <= 0) {
                if (reason == SSL_ERROR_WANT_READ) {
                    wait = POLLIN;
                } else if (reason != SSL_ERROR_WANT_WRITE) {
                    ec = reason == SSL_ERROR_SYSCALL && errno != 0 ? fromErrno(errno)
                                                                   : net::error::broken_pipe;
                    return;
                }
            }
        }
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (!waitFor(wait, deadline, ec))
            return;
    }
}

void SocketStream::shutdownNow() {
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

void teardown(boost::beast::role_type, SocketStream& stream, boost::beast::error_code& ec) {
    stream.shutdownNow();
    ec = {};
}

}  // namespace quorlin::tunnel
