/*
 * Performs blocking network calls on top of asynchronous Beast operations by running an io_context
 * on the calling thread until the operation completes or its time is up. The HTTP functions use a
 * fresh context and connection per call. WsClient keeps one of each for its lifetime and passes
 * its timed operations through runFor(). Handlers write to local variables of the waiting
 * function, so that function must not return while a handler is pending. Once ended_ is set, the
 * WebSocket can no longer be used.
 */
#include "tests/devserver/test_client.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <functional>

namespace quorlin::devserver::test {

// Ignores case as HTTP requires, returns the first match, and gives an empty string for a missing
// header.
std::string HttpReply::header(const std::string& name) const {
    for (const auto& [k, v] : headers) {
        if (beast::iequals(k, name))
            return v;
    }
    return {};
}

HttpReply httpRequest(uint16_t port, http::verb method, const std::string& target,
                      const std::string& body, const Headers& headers,
                      std::chrono::milliseconds limit) {
    net::io_context io;
    beast::tcp_stream stream(io);
    HttpReply out;
    HttpRequest request(method, target, 11);
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto& [k, v] : headers)
        request.set(k, v);
    // A POST gets a payload even when the body is empty, so that it carries a Content-Length of 0.
    if (!body.empty() || method == http::verb::post) {
        request.body() = body;
        request.prepare_payload();
    }
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // Raised from Beast's default so that large replies are read whole.
    parser.body_limit(64 * 1024 * 1024);
    // Set once and not renewed, so the limit covers connecting, writing and reading together.
    stream.expires_after(limit);
    tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), port);
    stream.async_connect(endpoint, [&](beast::error_code ec) {
        if (ec) {
            out.error = ec.message();
            return;
        }
        http::async_write(stream, request, [&](beast::error_code ec, size_t) {
            // A refused body may break the write; the answer can still be waiting.
            (void)ec;
            http::async_read(stream, buffer, parser, [&](beast::error_code ec, size_t) {
                if (ec) {
                    out.error = ec.message();
                    return;
                }
                out.answered = true;
            });
        });
    });
    // Returns when the chain of handlers has finished, by success, error or timeout; after that
    // the locals they refer to can be read.
    io.run();
    if (out.answered) {
        auto& response = parser.get();
        out.status = response.result_int();
        out.body = response.body();
        // Parsing without exceptions: a body that is not JSON yields a discarded value.
        out.json = Json::parse(out.body, nullptr, false);
        for (const auto& field : response) {
            out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
    }
    return out;
}

HttpReply postJson(uint16_t port, const std::string& target, const Json& body,
                   const Headers& headers) {
    Headers all = headers;
    all.emplace_back("Content-Type", "application/json");
    return httpRequest(port, http::verb::post, target, body.dump(), all);
}

HttpReply get(uint16_t port, const std::string& target, const Headers& headers) {
    return httpRequest(port, http::verb::get, target, "", headers);
}

std::string rawExchange(uint16_t port, const std::string& bytes, std::chrono::milliseconds limit) {
    net::io_context io;
    beast::tcp_stream stream(io);
    std::string received;
    std::array<char, 4096> chunk{};
    stream.expires_after(limit);
    // The function captures itself by reference to queue the next read. That holds because run()
    // below does not return before the last read has ended, on close or timeout, and received
    // keeps what arrived until then.
    std::function<void()> readMore = [&] {
        stream.async_read_some(net::buffer(chunk), [&](beast::error_code ec, size_t n) {
            received.append(chunk.data(), n);
            if (!ec)
                readMore();
        });
    };
    stream.async_connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port),
                         [&](beast::error_code ec) {
                             if (ec)
                                 return;
                             // The write's result is ignored, since the server may answer and
                             // close before it has taken in the whole input.
                             net::async_write(stream, net::buffer(bytes),
                                              [&](beast::error_code, size_t) { readMore(); });
                         });
    io.run();
    return received;
}

std::string queryEscape(const std::string& text) {
    std::string out;
    // unsigned char keeps bytes above 0x7F positive, which isalnum requires and which makes 0xE5
    // print as %E5.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

WsClient::WsClient() : ws_(io_) {
    // Beast calls this while a read is in progress, so a pong is counted only if the test reads
    // after its ping.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::pong)
            ++pongs_;
    });
}

WsClient::~WsClient() {
    close();
}

// Runs the context until the pending operation sets done or the limit passes. done refers to the
// caller's flag, which the operation's handler changes during the run.
bool WsClient::runFor(std::chrono::milliseconds limit, const bool& done) {
    // A context that has run out of work stays stopped until restarted, and the previous operation
    // left it that way.
    io_.restart();
    io_.run_for(limit);
    // Taken before the cancellation, because the cancelled handler sets done too and would make a
    // timeout look like success.
    bool finished = done;
    if (!finished) {
        // A WebSocket operation cut short leaves the stream unusable: the client ends here.
        ended_ = true;
        beast::get_lowest_layer(ws_).cancel();
        // Lets the cancelled handler run now, while the caller's variables that it writes to still
        // exist.
        io_.restart();
        io_.run_for(std::chrono::milliseconds(500));
    }
    return finished;
}

bool WsClient::connect(uint16_t port, const std::string& target) {
    bool done = false, ok = false;
    websocket::response_type response;
    beast::get_lowest_layer(ws_).async_connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), port), [&](beast::error_code ec) {
            if (ec) {
                done = true;
                return;
            }
            ws_.async_handshake(response, "127.0.0.1:" + std::to_string(port), target,
                                [&](beast::error_code ec) {
                                    done = true;
                                    ok = !ec;
                                });
        });
    runFor(kClientLimit, done);
    status_ = response.result_int();
    if (ok)
        ws_.binary(true);
    return ok;
}

bool WsClient::sendBinary(const std::vector<uint8_t>& data) {
    bool done = false, ok = false;
    ws_.binary(true);
    // The buffer refers to the caller's data without copying it, which works because runFor()
    // waits before this function returns.
    ws_.async_write(net::buffer(data), [&](beast::error_code ec, size_t) {
        done = true;
        ok = !ec;
    });
    return runFor(kClientLimit, done) && ok;
}

bool WsClient::sendText(const std::string& text) {
    bool done = false, ok = false;
    ws_.text(true);
    ws_.async_write(net::buffer(text), [&](beast::error_code ec, size_t) {
        done = true;
        ok = !ec;
    });
    bool sent = runFor(kClientLimit, done) && ok;
    // The message type is a lasting setting of the stream, so it goes back to binary for later
    // sends.
    ws_.binary(true);
    return sent;
}

bool WsClient::sendFragmented(const std::vector<std::vector<uint8_t>>& parts) {
    ws_.binary(true);
    for (size_t i = 0; i < parts.size(); ++i) {
        bool done = false, ok = false;
        // The first argument marks the final frame. Three parts are sent with false, false and
        // true, with a ping after the first and second, which the protocol allows inside a
        // fragmented message.
        ws_.async_write_some(i + 1 == parts.size(), net::buffer(parts[i]),
                             [&](beast::error_code ec, size_t) {
                                 done = true;
                                 ok = !ec;
                             });
        if (!runFor(kClientLimit, done) || !ok)
            return false;
        if (i + 1 < parts.size() && !ping("between fragments"))
            return false;
    }
    return true;
}

// Success means that the ping frame was written, not that a pong came back; gotPong() reports
// that.
bool WsClient::ping(const std::string& payload) {
    bool done = false, ok = false;
    ws_.async_ping(websocket::ping_data(payload), [&](beast::error_code ec) {
        done = true;
        ok = !ec;
    });
    return runFor(kClientLimit, done) && ok;
}

std::optional<WsMessage> WsClient::read(std::chrono::milliseconds limit) {
    if (ended_)
        return std::nullopt;
    bool done = false, ok = false;
    // async_read appends to the buffer, so the previous message has to be dropped first.
    buffer_.clear();
    ws_.async_read(buffer_, [&](beast::error_code ec, size_t) {
        done = true;
        ok = !ec;
    });
    if (!runFor(limit, done))
        return std::nullopt;
    // The read finished with an error, such as a close frame or a lost connection. A timeout has
    // already returned above.
    if (!ok) {
        ended_ = true;
        return std::nullopt;
    }
    WsMessage m;
    m.binary = ws_.got_binary();
    auto data = buffer_.cdata();
    const auto* p = static_cast<const uint8_t*>(data.data());
    m.data.assign(p, p + data.size());
    return m;
}

// Reads and drops data messages until a read fails. Each round gets the time still left, so steady
// traffic cannot stretch the total limit. A client that has already ended returns true at once.
bool WsClient::waitForEnd(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!ended_ && std::chrono::steady_clock::now() < until) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        bool done = false;
        buffer_.clear();
        ws_.async_read(buffer_, [&](beast::error_code ec, size_t) {
            done = true;
            if (ec)
                ended_ = true;
        });
        // runFor() sets ended_ on a timeout, so false is returned directly here to avoid reporting
        // that as an end by the server.
        if (!runFor(left, done))
            return false;
    }
    return ended_;
}

bool WsClient::closeHandshake() {
    bool done = false, ok = false;
    ws_.async_close(websocket::close_code::normal, [&](beast::error_code ec) {
        done = true;
        ok = !ec;
    });
    bool answered = runFor(kClientLimit, done) && ok;
    // Set whether or not the server answered, so the later close() from the destructor does
    // nothing.
    ended_ = true;
    return answered;
}

// Drops the connection without a close frame, as a vanished client would; closeHandshake() is the
// orderly way. Repeated calls have no effect.
void WsClient::close() {
    if (ended_)
        return;
    ended_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
}

}  // namespace quorlin::devserver::test
