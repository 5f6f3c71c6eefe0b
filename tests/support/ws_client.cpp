/*
 * Fetches single HTTP replies and holds a WebSocket connection open, using Boost.Beast on the
 * caller's thread. The WsClient constructor connects and shakes hands or throws, so sendText and
 * receive start from an open stream. The io_context runs only inside receive, so nothing is read
 * between calls.
 */
#include "tests/support/ws_client.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>

namespace quorlin::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

HttpReply httpGet(const std::string& host, unsigned short port, const std::string& target) {
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.expires_after(std::chrono::seconds(10));
    // make_address takes a numeric address and throws on a name such as "localhost".
    stream.connect(tcp::endpoint(net::ip::make_address(host), port));
    http::request<http::empty_body> req{http::verb::get, target, 11};
    req.set(http::field::host, host);
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    HttpReply reply;
    reply.status = static_cast<int>(res.result_int());
    // Names are stored in lower case, so look up "content-type". A repeated field keeps its last
    // value.
    for (const auto& field : res) {
        std::string name(field.name_string());
        for (auto& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        reply.headers[name] = std::string(field.value());
    }
    reply.body = res.body();
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    return reply;
}

// ws is built on ioc, so ioc must stay declared first.
struct WsClient::Impl {
    net::io_context ioc;
    websocket::stream<beast::tcp_stream> ws{ioc};
};

WsClient::WsClient(const std::string& host, unsigned short port, const std::string& target,
                   const std::string& origin)
    : impl_(std::make_unique<Impl>()) {
    auto& lowest = beast::get_lowest_layer(impl_->ws);
    lowest.expires_after(std::chrono::seconds(10));
    lowest.connect(tcp::endpoint(net::ip::make_address(host), port));
    // origin is copied because the stream keeps the decorator after the constructor returns.
    impl_->ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& r) {
        if (!origin.empty())
            r.set(http::field::origin, origin);
    }));
    impl_->ws.handshake(host + ":" + std::to_string(port), target);
    // Without this the ten-second limit set for connecting would also end later reads in receive.
    lowest.expires_never();
}

WsClient::~WsClient() {
    // Closes TCP directly, so the peer gets no WebSocket close frame.
    beast::error_code ignored;
    beast::get_lowest_layer(impl_->ws).socket().close(ignored);
}

void WsClient::sendText(const std::string& text) {
    impl_->ws.text(true);
    impl_->ws.write(net::buffer(text));
}

// Returns nothing both on a timeout and on a failed or closed connection; an empty message is an
// empty string instead.
std::optional<std::string> WsClient::receive(std::chrono::milliseconds timeout) {
    beast::flat_buffer buffer;
    std::optional<std::string> out;
    impl_->ws.async_read(buffer, [&](beast::error_code ec, size_t) {
        if (!ec)
            out = beast::buffers_to_string(buffer.data());
    });
    impl_->ioc.restart();
    impl_->ioc.run_for(timeout);
    if (!out) {
        // Abandon the read: the stream cannot be used for another one afterwards.
        beast::error_code ignored;
        beast::get_lowest_layer(impl_->ws).socket().cancel(ignored);
        // Runs the cancelled handler now, while the buffer and out it refers to still exist.
        impl_->ioc.restart();
        impl_->ioc.run_for(std::chrono::milliseconds(100));
    }
    return out;
}

}  // namespace quorlin::test
