/*
 * Runs a real WebSocket server on one background thread that drives an io_context, so tests can
 * act as the far end of a connection. A connection goes from accept() through onSocket(), which
 * does the TLS handshake if there is one, to serve(), which reads and records the upgrade request
 * and then hangs up, refuses or starts a session's read loop. Test calls that act on a connection
 * are posted to that thread, so sessions and their queues need no lock. What arrives goes into
 * lists under one mutex, and the waitFor calls sleep on its condition variable until enough is
 * there.
 */
#include "tests/support/ws_test_server.h"

// A Windows build without OpenSSL for the target speaks plain WebSocket only.
#if QUORLIN_TUNNEL_TLS
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>
#endif

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <optional>

namespace quorlin::test {
namespace {

namespace net = boost::asio;
#if QUORLIN_TUNNEL_TLS
namespace ssl = net::ssl;
#endif
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// One entry of a session's write queue. With `ping` set the payload goes out as a ping frame and
// `binary` is not looked at; otherwise `binary` chooses between a binary and a text message.
struct Outgoing {
    bool binary;
    std::string payload;
    bool ping = false;
};

// Overloaded on the stream type so that SessionOver and serve() can reach the TCP socket by one
// name, with or without TLS in between.
tcp::socket& lowestSocket(websocket::stream<beast::tcp_stream>& ws) {
    return beast::get_lowest_layer(ws).socket();
}
#if QUORLIN_TUNNEL_TLS
tcp::socket& lowestSocket(websocket::stream<beast::ssl_stream<beast::tcp_stream>>& ws) {
    return beast::get_lowest_layer(ws).socket();
}
#endif

}  // namespace

struct WsTestServer::Impl {
    // Hides the stream type, so one list can hold plain and TLS sessions. Its methods touch the
    // socket and queue without a lock and therefore belong on the server thread.
    struct Session {
        virtual ~Session() = default;
        virtual void send(Outgoing message) = 0;
        virtual void ping(std::string payload) = 0;
        virtual void reset() = 0;
        virtual void stopReading() = 0;
    };

    // Pending reads and writes hold a shared pointer to the session, which keeps the stream,
    // buffer and queue alive until their handlers have run. The object must therefore be made with
    // make_shared before read() or send() is called.
    template <class Next>
    struct SessionOver : Session, std::enable_shared_from_this<SessionOver<Next>> {
        template <class... Args>
        SessionOver(Impl& server, Args&&... args)
            : ws(std::forward<Args>(args)...), owner(server) {}

        // Each completed read starts the next, so one read at most is outstanding. An error, such
        // as the socket closed by reset(), ends the chain and drops the handler's hold on the
        // session.
        void read() {
            ws.async_read(buffer, [self = this->shared_from_this()](beast::error_code ec, size_t) {
                if (ec)
                    return;
                if (self->ws.got_binary()) {
                    // A flat_buffer keeps its content in one contiguous block, so the pointer and
                    // size cover the whole message.
                    auto data = static_cast<const uint8_t*>(self->buffer.data().data());
                    std::vector<uint8_t> message(data, data + self->buffer.size());
                    // The answer is queued before the message is recorded, so once waitForBinary()
                    // shows a message, its answer is already in the write queue ahead of anything
                    // the test sends next.
                    if (auto answer = self->owner.answerFor(message)) {
                        self->send(Outgoing{true, std::string(answer->begin(), answer->end())});
                    }
                    self->owner.recordBinary(std::move(message));
                }
                // Text messages are dropped here too. Without the consume, the next message would
                // be appended to this one and both would be read as one.
                self->buffer.consume(self->buffer.size());
                // Checked only between messages: a read already under way when stopReading() runs
                // still completes and is recorded.
                if (self->reading)
                    self->read();
            });
        }

        void stopReading() override { reading = false; }

        void send(Outgoing message) override {
            queue.push_back(std::move(message));
            // A size of one means that no write was under way, so this call must start one. With
            // two or more entries, the handler of the running write gets to the new one.
            if (queue.size() == 1)
                writeFront();
        }

        // Pings share the write queue: Beast allows one write at a time.
        void ping(std::string payload) override { send(Outgoing{false, std::move(payload), true}); }

        // Sends the front entry and leaves it in the queue until its handler runs, because the
        // asynchronous write refers to the payload's memory. Adding to the back of a deque does
        // not move that entry.
        void writeFront() {
            auto next = [self = this->shared_from_this()](beast::error_code ec, size_t = 0) {
                self->queue.pop_front();
                if (!ec && !self->queue.empty())
                    self->writeFront();
            };
            if (queue.front().ping) {
                // ping_data holds at most 125 bytes, the protocol's limit for a control frame's
                // payload.
                ws.async_ping(websocket::ping_data(queue.front().payload),
                              [next](beast::error_code ec) { next(ec); });
                return;
            }
            ws.binary(queue.front().binary);
            ws.async_write(net::buffer(queue.front().payload), next);
        }

        // Closing with linger on and a zero timeout makes TCP drop unsent data and send RST
        // instead of an orderly FIN. No WebSocket close frame or TLS shutdown goes out first. The
        // session stays in `sessions`, so it remains the newest until another client connects.
        void reset() override {
            beast::error_code ignored;
            tcp::socket& socket = lowestSocket(ws);
            socket.set_option(tcp::socket::linger(true, 0), ignored);
            socket.close(ignored);
        }

        websocket::stream<Next> ws;
        beast::flat_buffer buffer;
        std::deque<Outgoing> queue;
        bool reading = true;  // the server thread's only
        Impl& owner;
    };

    // Either both PEM texts are given or neither is. They are read only during construction, so
    // the pointers need not outlive it.
    Impl(Mode serverMode, const std::string* certificate, const std::string* key)
        : mode(serverMode), acceptor(context) {
#if QUORLIN_TUNNEL_TLS
        if (certificate != nullptr) {
            tls.emplace(ssl::context::tls_server);
            tls->use_certificate_chain(net::buffer(*certificate));
            tls->use_private_key(net::buffer(*key), ssl::context::pem);
        }
#else
        (void)certificate;
        (void)key;
#endif
        // Port 0 lets the system pick a free one; local_endpoint() tells which after the bind.
        tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
        acceptor.open(endpoint.protocol());
        acceptor.bind(endpoint);
        acceptor.listen();
        boundPort = acceptor.local_endpoint().port();
        // The pending accept must exist before the thread starts: run() returns as soon as the
        // context has no work. Clients can connect from listen() on, and wait in the backlog until
        // the thread gets to them.
        accept();
        thread = std::thread([this] { context.run(); });
    }

    // Closing the acceptor and sockets has to happen on the server thread, which owns them. Their
    // pending operations then finish with errors, no handler starts another, and run() returns so
    // that the join can complete. The posted work waits its turn behind a handshake or a HangUp
    // drain still in progress.
    ~Impl() {
        net::post(context, [this] {
            beast::error_code ignored;
            acceptor.close(ignored);
            for (auto& session : sessions)
                session->reset();
            sessions.clear();
            silent.clear();
        });
        thread.join();
    }

    void accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec)
                return;
            onSocket(std::move(socket));
            // Asked for only after onSocket() has returned, so connections are handled one at a
            // time.
            accept();
        });
    }

    // The TLS and upgrade handshakes run synchronously on the server's thread; tests dial one
    // at a time.
    void onSocket(tcp::socket socket) {
        if (mode == Mode::Silent) {
            // Keeping the socket holds the connection open. If it were destroyed here, the client
            // would see a close at once instead of silence.
            silent.push_back(std::move(socket));
            return;
        }
        if (!tls) {
            auto session =
                std::make_shared<SessionOver<beast::tcp_stream>>(*this, std::move(socket));
            serve(session, beast::get_lowest_layer(session->ws));
            return;
        }
#if QUORLIN_TUNNEL_TLS
        // The session is built from the socket and the TLS context, which SessionOver forwards to
        // the WebSocket stream and on to its TLS layer. That layer must finish its handshake
        // before serve() can read HTTP through it.
        auto session = std::make_shared<SessionOver<beast::ssl_stream<beast::tcp_stream>>>(
            *this, std::move(socket), *tls);
        beast::error_code ec;
        session->ws.next_layer().handshake(ssl::stream_base::server, ec);
        if (ec)
            return;  // the client refused our certificate, for example
        serve(session, session->ws.next_layer());
#endif
    }

    // `stream` is the layer just below the WebSocket, where the upgrade request is still plain
    // HTTP. Reading it here, and not inside the WebSocket accept, lets the request be recorded and
    // refused before any upgrade. Returning before the push_back drops the last reference to the
    // session and closes the connection.
    template <class SessionPtr, class Stream>
    void serve(SessionPtr session, Stream& stream) {
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        beast::error_code ec;
        http::read(stream, buffer, request, ec);
        if (ec)
            return;
        // Recorded ahead of the mode checks, so refused and hung-up clients show in
        // waitForUpgrades() as well.
        recordUpgrade(request);
        if (mode == Mode::HangUp) {
            // An orderly close: end our side, then wait for the client to give up.
            tcp::socket& socket = lowestSocket(session->ws);
            // The client reads end of stream after this. Draining until it closes its own side
            // avoids a reset, which closing with unread data could cause. The loop holds the
            // server thread until then.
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
            // Sets Content-Length from the body, here 14 for "token rejected", so the client knows
            // where the reply ends.
            refusal.prepare_payload();
            http::write(stream, refusal, ec);
            lowestSocket(session->ws).shutdown(tcp::socket::shutdown_both, ec);
            return;
        }
        // Beast calls this from within a read, so pings and pongs are seen only while a read is
        // outstanding. Beast answers the pings itself; this only records them.
        session->ws.control_callback([this](websocket::frame_type kind, beast::string_view data) {
            if (kind == websocket::frame_type::ping)
                record(pings, std::string(data));
            if (kind == websocket::frame_type::pong)
                record(pongs, std::string(data));
        });
        // A message above 16777216 bytes fails the read, which ends the session's read loop.
        session->ws.read_message_max(16 * 1024 * 1024);
        session->ws.accept(request, ec);
        if (ec)
            return;
        // The session is listed before this handler returns. An action posted after
        // waitForUpgrades() has shown the request therefore runs later on the same thread and
        // finds the session.
        sessions.push_back(session);
        session->read();
    }

    // Runs the action on the server thread against the last session that completed its upgrade.
    // With no session yet, the action is dropped without a sign to the caller.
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
            // Lower case gives tests one spelling to look up. The cast to unsigned char matters
            // because tolower is undefined for negative values.
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // If a header occurs more than once, the last value stays.
            upgrade.headers[name] = std::string(field.value());
        }
        std::lock_guard lock(mu);
        upgrades.push_back(std::move(upgrade));
        changed.notify_all();
    }

    // Copies the responder under the lock and calls it outside, so a slow responder does not block
    // the waiting tests and one that calls back into the server does not deadlock.
    std::optional<std::vector<uint8_t>> answerFor(const std::vector<uint8_t>& message) {
        Responder current;
        {
            std::lock_guard lock(mu);
            current = responder;
        }
        if (!current)
            return std::nullopt;
        return current(message);
    }

    void recordBinary(std::vector<uint8_t> message) {
        std::lock_guard lock(mu);
        // Counted before the move, which leaves `message` without its content.
        bytes += message.size();
        binary.push_back(std::move(message));
        changed.notify_all();
    }

    void record(std::vector<std::string>& list, std::string payload) {
        std::lock_guard lock(mu);
        list.push_back(std::move(payload));
        changed.notify_all();
    }

    // `count` is a total since the server started, not a number of new entries. The reference is
    // read only under the lock, and the caller gets a copy that later arrivals do not change. On a
    // timeout the copy is simply shorter; a limit of zero gives what is there now.
    template <typename List>
    List waitFor(const List& list, size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mu);
        changed.wait_for(lock, limit, [&] { return list.size() >= count; });
        return list;
    }

    const Mode mode;
    // Declared ahead of the acceptor and the sockets, because members are destroyed in reverse
    // order and those need their context until the end.
    net::io_context context;
#if QUORLIN_TUNNEL_TLS
    std::optional<ssl::context> tls;
#else
    // Stands in for the optional so that tests such as `!tls` compile in both builds.
    bool tls = false;
#endif
    tcp::acceptor acceptor;
    // Written before the thread starts and not changed after, so port() reads it without a lock.
    int boundPort = 0;
    std::vector<std::shared_ptr<Session>> sessions;  // the server thread's only
    std::vector<tcp::socket> silent;                 // the server thread's only
    std::thread thread;

    mutable std::mutex mu;
    // Shared by all the lists, which is why each change wakes every waiter to check its own
    // condition.
    std::condition_variable changed;
    std::vector<Upgrade> upgrades;             // guarded by mu
    std::vector<std::vector<uint8_t>> binary;  // guarded by mu
    std::vector<std::string> pings;            // guarded by mu
    std::vector<std::string> pongs;            // guarded by mu
    size_t bytes = 0;                          // guarded by mu
    Responder responder;                       // guarded by mu
};

WsTestServer::WsTestServer(Mode mode) : impl_(std::make_unique<Impl>(mode, nullptr, nullptr)) {}
#if QUORLIN_TUNNEL_TLS
WsTestServer::WsTestServer(Mode mode, const std::string& certificatePem, const std::string& keyPem)
    : impl_(std::make_unique<Impl>(mode, &certificatePem, &keyPem)) {}
#endif
// Defined here because unique_ptr needs the complete Impl to delete it.
WsTestServer::~WsTestServer() = default;

int WsTestServer::port() const {
    return impl_->boundPort;
}
std::string WsTestServer::httpBase() const {
    return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

void WsTestServer::sendBinary(std::vector<uint8_t> message) {
    impl_->onNewest([message = std::move(message)](Impl::Session& session) {
        session.send(Outgoing{true, std::string(message.begin(), message.end())});
    });
}

void WsTestServer::sendText(std::string message) {
    impl_->onNewest([message = std::move(message)](Impl::Session& session) {
        session.send({false, message});
    });
}

// Applies to messages handled from now on; those already recorded get no answer. An empty
// responder turns answering off again.
void WsTestServer::answerWith(Responder responder) {
    std::lock_guard lock(impl_->mu);
    impl_->responder = std::move(responder);
}

void WsTestServer::sendPing(std::string payload) {
    impl_->onNewest(
        [payload = std::move(payload)](Impl::Session& session) { session.ping(payload); });
}

void WsTestServer::reset() {
    impl_->onNewest([](Impl::Session& session) { session.reset(); });
}

void WsTestServer::stopReading() {
    impl_->onNewest([](Impl::Session& session) { session.stopReading(); });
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

std::vector<std::string> WsTestServer::waitForPongs(size_t count, std::chrono::milliseconds limit) {
    return impl_->waitFor(impl_->pongs, count, limit);
}

// Counts the payload of complete binary messages only: messages of 3 and 5 bytes give 8, and text
// adds nothing.
size_t WsTestServer::receivedBytes() const {
    std::lock_guard lock(impl_->mu);
    return impl_->bytes;
}

#if QUORLIN_TUNNEL_TLS
namespace {

// Gives `write` an in-memory BIO and returns what it wrote. The data pointer belongs to the BIO,
// so the text is copied before the BIO is freed.
std::string pemOf(const std::function<int(BIO*)>& write) {
    BIO* memory = BIO_new(BIO_s_mem());
    write(memory);
    char* data = nullptr;
    long size = BIO_get_mem_data(memory, &data);
    std::string text(data, static_cast<size_t>(size));
    BIO_free(memory);
    return text;
}

}  // namespace

TestCertificate TestCertificate::make() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    // Versions count from zero, so 2 means X.509 v3, the version that allows the extensions below.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from one minute before now until one hour after.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Copies the subject as it stands, so the CN has to be in it already. Equal issuer and subject
    // make the certificate self-issued.
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    // Clients that verify an IP address look for it in the subject alternative name. CA:TRUE lets
    // a client take this certificate itself as its trust root.
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(certificate, extension, -1);
        // X509_add_ext stores a copy, so this one is still ours to free.
        X509_EXTENSION_free(extension);
    }
    // The signature covers all the fields above; changing any of them afterwards would invalidate
    // it.
    X509_sign(certificate, key, EVP_sha256());
    // The null cipher writes the key unencrypted, so the server can load it without a password.
    TestCertificate made{
        pemOf([&](BIO* out) { return PEM_write_bio_X509(out, certificate); }), pemOf([&](BIO* out) {
            return PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
        })};
    X509_free(certificate);
    EVP_PKEY_free(key);
    return made;
}

#endif

}  // namespace quorlin::test
