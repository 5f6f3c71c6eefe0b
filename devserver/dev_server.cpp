/*
 * Brings the server up and down: it opens the listening socket, optionally attaches a TUN device,
 * and runs the worker threads that serve connections. Each accepted socket becomes an HttpSession,
 * which shares the control state, packet switch and log through ctx_. These outlive the
 * io_context, whose pending handlers can still refer to them.
 */
#include "devserver/dev_server.h"

#include "devserver/http_session.h"
#include "devserver/ipv4_packet.h"
#include "devserver/tun_device.h"

namespace quorlin::devserver {

// Moves the seed and the clock out of the caller's options, so start may use only the other fields
// afterwards. A thread count of zero or less becomes one.
DevServer::DevServer(DevServerOptions& options)
    : log_(options.verbosity),
      state_(std::move(options.seed), std::move(options.clock)),
      packets_(state_, log_),
      ctx_{state_, packets_, log_},
      threads_(options.threads > 0 ? options.threads : 1),
      io_(std::make_unique<net::io_context>(threads_)),
      acceptor_(std::make_unique<tcp::acceptor>(*io_)),
      acceptRetry_(std::make_unique<net::steady_timer>(*io_)) {}

Result<std::unique_ptr<DevServer>> DevServer::start(DevServerOptions options) {
    std::unique_ptr<DevServer> server(new DevServer(options));
    if (auto ok = server->listen(options.address, options.port); !ok)
        return ok.error();
    if (!options.tunName.empty()) {
        auto tun = TunDevice::open(*server->io_, options.tunName, server->state_.gatewayVip(),
                                   server->state_.poolMask(), server->state_.mtu(),
                                   server->packets_, server->log_);
        // On an early return the unique_ptr destroys the server, and its destructor calls stop to
        // release what was opened.
        if (!tun)
            return tun.error();
        server->tun_ = *tun;
        server->packets_.setTun(server->tun_);
        server->log_.important("relaying through TUN device " + options.tunName + " (" +
                               formatIpv4Address(server->state_.gatewayVip()) + ")");
    }
    // Must come before the workers start: run returns at once when the io_context has no work, and
    // the pending accept is that work.
    server->accept();
    for (int i = 0; i < server->threads_; ++i) {
        server->workers_.emplace_back([s = server.get()] { s->io_->run(); });
    }
    server->log_.important("listening on " + server->baseUrl());
    return server;
}

Result<void> DevServer::listen(const std::string& address, uint16_t port) {
    beast::error_code ec;
    auto ip = net::ip::make_address(address, ec);
    if (ec)
        return Error("listen address \"" + address + "\" is not an IP address");
    tcp::endpoint endpoint(ip, port);
    std::string where = (ip.is_v6() ? "[" + address + "]" : address) + ":" + std::to_string(port);
    // Each step runs only if the one before succeeded, so ec keeps the first failure. The address
    // reuse option has to be set before bind to have an effect.
    acceptor_->open(endpoint.protocol(), ec);
    if (!ec)
        acceptor_->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor_->bind(endpoint, ec);
    if (!ec)
        acceptor_->listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        std::string hint =
            ec == net::error::address_in_use ? " (another program listens there)" : "";
        return Error("cannot listen on " + where + ": " + ec.message() + hint);
    }
    address_ = ip.is_v6() ? "[" + address + "]" : address;
    // Read back from the socket because port 0 lets the system choose one.
    port_ = acceptor_->local_endpoint().port();
    return {};
}

std::string DevServer::baseUrl() const {
    return "http://" + address_ + ":" + std::to_string(port_);
}

void DevServer::accept() {
    auto onAccept = [this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted)
            return;
        if (!ec) {
            std::make_shared<HttpSession>(std::move(socket), ctx_)->run();
            return accept();
        }
        // Out of descriptors or the like: wait a moment instead of spinning on the error.
        log_.important("accept failed: " + ec.message());
        acceptRetry_->expires_after(kAcceptRetryDelay);
        acceptRetry_->async_wait([this](beast::error_code waitError) {
            if (!waitError)
                accept();
        });
    };
    // One thread is a strand of its own; a strand per connection would only add cost to every
    // operation of a busy data channel.
    if (threads_ == 1)
        acceptor_->async_accept(io_->get_executor(), onAccept);
    else
        acceptor_->async_accept(net::make_strand(*io_), onAccept);
}

// Safe to repeat, but not to call from a worker, which would join itself. The threads are joined
// before anything they use is destroyed. The acceptor, timer and TUN device go before io_, on
// which they were created.
void DevServer::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    io_->stop();
    for (auto& t : workers_)
        t.join();
    workers_.clear();
    acceptor_.reset();
    acceptRetry_.reset();
    packets_.clear();
    tun_.reset();
    io_.reset();
}

DevServer::~DevServer() {
    stop();
}

}  // namespace quorlin::devserver
