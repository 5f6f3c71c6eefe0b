#include "tests/support/ws_test_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>

namespace quorlin::test {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

struct Outgoing {
    bool binary;
    std::string payload;
};

}  // namespace

struct WsTestServer::Impl {
    struct Session : std::enable_shared_from_this<Session> {
        Session(tcp::socket socket, Impl& server) : ws(std::move(socket)), owner(server) {}

        void read() {
            ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, size_t) {
                if (ec)
                    return;
                if (self->ws.got_binary()) {
                    auto data = static_cast<const uint8_t*>(self->buffer.data().data());
                    self->owner.recordBinary(
                        std::vector<uint8_t>(data, data + self->buffer.size()));
                }
                self->buffer.consume(self->buffer.size());
                self->read();
            });
        }

        void send(Outgoing message) {
            queue.push_back(std::move(message));
            if (queue.size() == 1)
                writeFront();
        }

        void writeFront() {
            ws.binary(queue.front().binary);
            ws.async_write(net::buffer(queue.front().payload),
                           [self = shared_from_this()](beast::error_code ec, size_t) {
                               self->queue.pop_front();
                               if (!ec && !self->queue.empty())
                                   self->writeFront();
                           });
        }

        void reset() {
            beast::error_code ignored;
            auto& socket = beast::get_lowest_layer(ws).socket();
            socket.set_option(tcp::socket::linger(true, 0), ignored);
            socket.close(ignored);
        }

        websocket::stream<beast::tcp_stream> ws;
        beast::flat_buffer buffer;
        std::deque<Outgoing> queue;
        Impl& owner;
    };

    explicit Impl(Mode serverMode) : mode(serverMode), acceptor(context) {
        tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
        acceptor.open(endpoint.protocol());
        acceptor.bind(endpoint);
        acceptor.listen();
        boundPort = acceptor.local_endpoint().port();
        accept();
        thread = std::thread([this] { context.run(); });
    }

    ~Impl() {
        net::post(context, [this] {
            beast::error_code ignored;
            acceptor.close(ignored);
            for (auto& session : sessions)
                session->reset();
            sessions.clear();
        });
        thread.join();
    }

    void accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec)
                return;
            onSocket(std::move(socket));
            accept();
        });
    }

    // The upgrade is read synchronously on the server's thread; tests dial one at a time.
    void onSocket(tcp::socket socket) {
        if (mode == Mode::Silent) {
            silent.push_back(std::move(socket));
            return;
        }
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        beast::error_code ec;
        http::read(socket, buffer, request, ec);
        if (ec)
            return;
        recordUpgrade(request);
        if (mode == Mode::HangUp) {
            // An orderly close: end our side, then wait for the client to give up.
            socket.shutdown(tcp::socket::shutdown_send, ec);
            char sink[512];
            while (!ec)
                socket.read_some(net::buffer(sink), ec);
            return;
        }
        if (mode == Mode::Refuse401) {
            http::response<http::string_body> refusal{http::status::unauthorized,
                                                      request.version()};
            refusal.set(http::field::content_type, "text/plain");
            refusal.body() = "token rejected";
            refusal.prepare_payload();
            http::write(socket, refusal, ec);
            socket.shutdown(tcp::socket::shutdown_both, ec);
            return;
        }
        auto session = std::make_shared<Session>(std::move(socket), *this);
        session->ws.control_callback([this](websocket::frame_type kind, beast::string_view data) {
            if (kind == websocket::frame_type::ping)
                recordPing(std::string(data));
        });
        session->ws.read_message_max(16 * 1024 * 1024);
        session->ws.accept(request, ec);
        if (ec)
            return;
        sessions.push_back(session);
        session->read();
    }

    void onNewest(std::function<void(Session&)> action) {
        net::post(context, [this, action = std::move(action)] {
            if (!sessions.empty())
                action(*sessions.back());
        });
    }

    void recordUpgrade(const http::request<http::string_body>& request) {
        Upgrade upgrade;
        upgrade.target = std::string(request.target());
        for (const auto& field : request) {
            std::string name(field.name_string());
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            upgrade.headers[name] = std::string(field.value());
        }
        std::lock_guard lock(mu);
        upgrades.push_back(std::move(upgrade));
        changed.notify_all();
    }

    void recordBinary(std::vector<uint8_t> message) {
        std::lock_guard lock(mu);
        bytes += message.size();
        binary.push_back(std::move(message));
        changed.notify_all();
    }

    void recordPing(std::string payload) {
        std::lock_guard lock(mu);
        pings.push_back(std::move(payload));
        changed.notify_all();
    }

    template <typename List>
    List waitFor(const List& list, size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mu);
        changed.wait_for(lock, limit, [&] { return list.size() >= count; });
        return list;
    }

    const Mode mode;
    net::io_context context;
    tcp::acceptor acceptor;
    int boundPort = 0;
    std::vector<std::shared_ptr<Session>> sessions;  // the server thread's only
    std::vector<tcp::socket> silent;                 // the server thread's only
    std::thread thread;

    mutable std::mutex mu;
    std::condition_variable changed;
    std::vector<Upgrade> upgrades;             // guarded by mu
    std::vector<std::vector<uint8_t>> binary;  // guarded by mu
    std::vector<std::string> pings;            // guarded by mu
    size_t bytes = 0;                          // guarded by mu
};

WsTestServer::WsTestServer(Mode mode) : impl_(std::make_unique<Impl>(mode)) {}
WsTestServer::~WsTestServer() = default;

int WsTestServer::port() const {
    return impl_->boundPort;
}
std::string WsTestServer::httpBase() const {
    return "http://127.0.0.1:" + std::to_string(port());
}

void WsTestServer::sendBinary(std::vector<uint8_t> message) {
    impl_->onNewest([message = std::move(message)](Impl::Session& session) {
        session.send(Outgoing{true, std::string(message.begin(), message.end())});
    });
}

void WsTestServer::sendText(std::string message) {
    impl_->onNewest([message = std::move(message)](Impl::Session& session) {
        session.send(Outgoing{false, message});
    });
}

void WsTestServer::reset() {
    impl_->onNewest([](Impl::Session& session) { session.reset(); });
}

std::vector<WsTestServer::Upgrade> WsTestServer::waitForUpgrades(size_t count,
                                                                 std::chrono::milliseconds limit) {
    return impl_->waitFor(impl_->upgrades, count, limit);
}

std::vector<std::vector<uint8_t>> WsTestServer::waitForBinary(size_t count,
                                                              std::chrono::milliseconds limit) {
    return impl_->waitFor(impl_->binary, count, limit);
}

std::vector<std::string> WsTestServer::waitForPings(size_t count, std::chrono::milliseconds limit) {
    return impl_->waitFor(impl_->pings, count, limit);
}

size_t WsTestServer::receivedBytes() const {
    std::lock_guard lock(impl_->mu);
    return impl_->bytes;
}

}  // namespace quorlin::test
