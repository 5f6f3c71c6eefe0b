#include "shell/headless_shell.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/bridge_dispatcher.h"
#include "shell/bridge_messages.h"
#include "shell/headless_desktop.h"

namespace quorlin {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

constexpr const char* kBridgePath = "/__quorlin/bridge.js";
constexpr const char* kTestPrefix = "__test.";
constexpr auto kShutdownGrace = std::chrono::milliseconds(200);

// The page's index.html with the bridge script placed before any script of the page.
std::string withBridgeTag(std::string_view html) {
    std::string out(html);
    const std::string tag = std::string("<script src=\"") + kBridgePath + "\"></script>";
    auto head = out.find("<head>");
    if (head != std::string::npos) {
        out.insert(head + 6, tag);
    } else {
        out.insert(0, tag);
    }
    return out;
}

struct Server;

class BridgeSession : public std::enable_shared_from_this<BridgeSession> {
  public:
    BridgeSession(tcp::socket socket, Server& server) : ws_(std::move(socket)), server_(server) {}

    void accept(http::request<http::string_body> request);
    void send(std::string text);
    void close();

  private:
    void readNext();
    void writeNext();
    void onMessage(const std::string& text);

    websocket::stream<beast::tcp_stream> ws_;
    Server& server_;
    beast::flat_buffer buffer_;
    std::deque<std::string> outbox_;  // used on the io thread only
};

struct Server {
    const std::vector<EmbeddedAsset>& page;
    const BoundTable& methods;
    std::string bridgeJs;
    std::string origin;
    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
    HeadlessDesktop desktop{[this](const std::string& m) { broadcast(m); }};
    BridgeDispatcher dispatcher{methods};
    std::mutex sessionsMu;
    std::vector<std::weak_ptr<BridgeSession>> sessions;  // guarded by sessionsMu
    net::signal_set signals{ioc, SIGINT, SIGTERM};
    net::steady_timer shutdownTimer{ioc};

    Server(const std::vector<EmbeddedAsset>& p, const BoundTable& m) : page(p), methods(m) {}

    void broadcast(const std::string& message) {
        std::lock_guard lock(sessionsMu);
        for (auto& weak : sessions) {
            if (auto s = weak.lock())
                s->send(message);
        }
    }

    void stop() {
        net::post(ioc, [this] {
            beast::error_code ignored;
            acceptor.close(ignored);
            signals.cancel(ignored);
            {
                std::lock_guard lock(sessionsMu);
                for (auto& weak : sessions) {
                    if (auto s = weak.lock())
                        s->close();
                }
            }
            // Kept-alive page connections would hold the loop for their idle time: give the
            // last replies a moment to go out, then end the loop.
            shutdownTimer.expires_after(kShutdownGrace);
            shutdownTimer.async_wait([this](beast::error_code) { ioc.stop(); });
        });
    }

    void acceptNext();
    void serveHttp(std::shared_ptr<beast::tcp_stream> stream);
};

void BridgeSession::accept(http::request<http::string_body> request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
        if (!ec)
            self->readNext();
    });
}

void BridgeSession::readNext() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
        if (ec)
            return;
        std::string text = beast::buffers_to_string(self->buffer_.data());
        self->buffer_.consume(self->buffer_.size());
        self->onMessage(text);
        self->readNext();
    });
}

void BridgeSession::onMessage(const std::string& text) {
    auto call = parseBridgeCall(text);
    if (call && call->method.rfind(kTestPrefix, 0) == 0) {
        std::string name = call->method.substr(std::string(kTestPrefix).size());
        if (name == "quit") {
            send(bridgeReply(call->id, Json()));
            server_.stop();
            return;
        }
        send(bridgeReply(call->id, server_.desktop.steer(name, call->args)));
        return;
    }
    std::weak_ptr<BridgeSession> weak = weak_from_this();
    server_.dispatcher.handle(text, [weak](const std::string& reply) {
        if (auto self = weak.lock())
            self->send(reply);
    });
}

void BridgeSession::send(std::string text) {
    net::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
        self->outbox_.push_back(std::move(text));
        if (self->outbox_.size() == 1)
            self->writeNext();
    });
}

void BridgeSession::writeNext() {
    ws_.text(true);
    ws_.async_write(net::buffer(outbox_.front()),
                    [self = shared_from_this()](beast::error_code ec, size_t) {
                        if (ec)
                            return;
                        self->outbox_.pop_front();
                        if (!self->outbox_.empty())
                            self->writeNext();
                    });
}

void BridgeSession::close() {
    net::post(ws_.get_executor(), [self = shared_from_this()] {
        beast::error_code ignored;
        beast::get_lowest_layer(self->ws_).socket().close(ignored);
    });
}

void Server::acceptNext() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec)
            return;
        serveHttp(std::make_shared<beast::tcp_stream>(std::move(socket)));
        acceptNext();
    });
}

http::response<http::string_body> pageResponse(const Server& server,
                                               const http::request<http::string_body>& req) {
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.keep_alive(req.keep_alive());
    res.set(http::field::cache_control, "no-store");
    std::string target(req.target());
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
        res.result(http::status::method_not_allowed);
    } else if (target == kBridgePath) {
        res.set(http::field::content_type, "text/javascript; charset=utf-8");
        res.body() = server.bridgeJs;
    } else if (auto file = findPageFile(server.page, target)) {
        res.set(http::field::content_type, file->contentType);
        res.body() = file->contentType.rfind("text/html", 0) == 0 ? withBridgeTag(file->body)
                                                                  : std::string(file->body);
    } else {
        res.result(http::status::not_found);
        res.set(http::field::content_type, "text/plain; charset=utf-8");
        res.body() = "not found";
    }
    res.prepare_payload();
    return res;
}

void Server::serveHttp(std::shared_ptr<beast::tcp_stream> stream) {
    auto buffer = std::make_shared<beast::flat_buffer>();
    auto req = std::make_shared<http::request<http::string_body>>();
    stream->expires_after(std::chrono::seconds(60));
    http::async_read(
        *stream, *buffer, *req, [this, stream, buffer, req](beast::error_code ec, size_t) {
            if (ec)
                return;
            if (websocket::is_upgrade(*req) && req->target() == "/bridge") {
                // Only the page served here may drive App: a page of another origin is refused.
                auto from = (*req)[http::field::origin];
                if (!from.empty() && from != origin) {
                    auto res = std::make_shared<http::response<http::string_body>>(
                        http::status::forbidden, req->version());
                    res->prepare_payload();
                    http::async_write(*stream, *res, [stream, res](beast::error_code, size_t) {});
                    return;
                }
                stream->expires_never();
                auto session = std::make_shared<BridgeSession>(stream->release_socket(), *this);
                {
                    std::lock_guard lock(sessionsMu);
                    sessions.push_back(session);
                }
                session->accept(std::move(*req));
                return;
            }
            auto res =
                std::make_shared<http::response<http::string_body>>(pageResponse(*this, *req));
            http::async_write(*stream, *res, [this, stream, res](beast::error_code ec, size_t) {
                if (!ec && res->keep_alive())
                    serveHttp(stream);
            });
        });
}

}  // namespace

Result<void> HeadlessShell::run(const WindowOptions&, App& app, const BoundTable& methods) {
    Server server(page_, methods);
    server.bridgeJs = bridgeScript(websocketTransportPrelude(), methods.names());
    beast::error_code ec;
    tcp::endpoint at(net::ip::make_address("127.0.0.1"), options_.port);
    server.acceptor.open(at.protocol(), ec);
    if (!ec)
        server.acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        server.acceptor.bind(at, ec);
    if (!ec)
        server.acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec)
        return Error("headless shell cannot listen on 127.0.0.1:" + std::to_string(options_.port) +
                     ": " + ec.message());
    uint16_t port = server.acceptor.local_endpoint().port();
    server.origin = "http://127.0.0.1:" + std::to_string(port);
    server.signals.async_wait([&server](beast::error_code ec, int) {
        if (!ec)
            server.stop();
    });
    server.acceptNext();

    std::thread io([&server] { server.ioc.run(); });
    server.dispatcher.run([&app, &server] { app.startup(&server.desktop); });
    if (options_.onListening)
        options_.onListening(server.origin + "/");

    io.join();  // ends once the acceptor, the signals and every session are closed
    // Shutdown does not wait for the calls: it calls them off and takes the tunnel down. Calls
    // that still do not end within the limit are left running while the process ends.
    app.shutdown(&server.desktop);
    if (!server.dispatcher.finishWithin(BridgeDispatcher::kShutdownLimit))
        endProcessWithCallsPending();
    return {};
}

}  // namespace quorlin
