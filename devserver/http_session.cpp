/*
 * Drives one connection as a chain of asynchronous steps, each started from the completion handler
 * of the one before, so the members need no lock. A request passes from readRequest to onRead,
 * then to the router or to upgrade; send and onWrite lead back to the next read or end in
 * closeConnection. Handlers hold a shared_ptr to the session, so it dies once no step is pending.
 */
#include "devserver/http_session.h"

#include "devserver/data_channel.h"
#include "devserver/peer_address.h"
#include "devserver/query.h"

namespace quorlin::devserver {
HttpSession::HttpSession(tcp::socket socket, ServerContext& ctx)
    : stream_(std::move(socket)), ctx_(ctx) {
    beast::error_code ec;
    // If the peer address cannot be read, peerIsLoopback_ stays false and the router sees a
    // non-loopback client.
    auto peer = stream_.socket().remote_endpoint(ec);
    peerIsLoopback_ = !ec && isLoopbackPeer(peer.address());
}

void HttpSession::run() {
    net::dispatch(stream_.get_executor(),
                  beast::bind_front_handler(&HttpSession::readRequest, shared_from_this()));
}

void HttpSession::readRequest() {
    // A Beast parser serves a single message, so each request gets a new one. buffer_ is kept, as
    // it may already hold the start of the next request.
    parser_.emplace();
    parser_->body_limit(kMaxBodyBytes);
    parser_->header_limit(kMaxHeaderBytes);
    // This deadline is not renewed before the answer is written, so reading, handling and writing
    // share the 60 seconds.
    stream_.expires_after(kIdleLimit);
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&HttpSession::onRead, shared_from_this()));
}

void HttpSession::onRead(beast::error_code ec, size_t) {
    if (ec == http::error::body_limit) {
        HttpRequest head;
        head.version(11);
        auto response = envelopeResponse(head, ApiReply::refuse(413, "请求体过大"));
        response.keep_alive(false);
        return send(std::move(response));
    }
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == net::error::operation_aborted || ec == net::error::connection_reset) {
        return closeConnection();
    }
    // Headers over kMaxHeaderBytes end up here too, and so get 400 rather than 413.
    if (ec) {
        // A request that does not parse gets one plain refusal, then the connection ends.
        HttpRequest head;
        head.version(11);
        auto response = envelopeResponse(head, ApiReply::refuse(400, "请求格式错误"));
        response.keep_alive(false);
        return send(std::move(response));
    }
    HttpRequest request = parser_->release();
    if (websocket::is_upgrade(request)) {
        auto target = parseTarget(request.target());
        if (target && target->path == kTunnelPath)
            return upgrade(std::move(request));
    }
    auto response = handleRequest(ctx_, request, peerIsLoopback_);
    if (!response) {
        // Left unanswered on purpose; the next read ends with the client's close or the limit.
        return readRequest();
    }
    send(std::move(*response));
}

void HttpSession::upgrade(HttpRequest request) {
    // onRead has already parsed this same target, so it can be dereferenced unchecked.
    auto target = parseTarget(request.target());
    auto grant = ctx_.state.authorizeChannel(target->member("vip"), target->member("uuid"),
                                             target->member("token"));
    if (grant.status != 200) {
        ctx_.log.info("data channel refused (" + std::to_string(grant.status) +
                      "): " + grant.message);
        auto response = envelopeResponse(request, ApiReply::refuse(grant.status, grant.message));
        response.keep_alive(false);
        return send(std::move(response));
    }
    auto channel =
        std::make_shared<DataChannel>(std::move(stream_), ctx_.packets, ctx_.log, grant.vip);
    // Frames a client sent right behind its upgrade request may already be in the buffer.
    auto early = buffer_.cdata();
    channel->start(std::move(request), {static_cast<const uint8_t*>(early.data()), early.size()});
}

void HttpSession::send(HttpResponse response) {
    // async_write only refers to the message, so pending_ must own it until onWrite.
    pending_ = std::make_shared<HttpResponse>(std::move(response));
    bool close = pending_->need_eof();
    http::async_write(stream_, *pending_,
                      beast::bind_front_handler(&HttpSession::onWrite, shared_from_this(), close));
}

void HttpSession::onWrite(bool close, beast::error_code ec, size_t) {
    pending_.reset();
    if (ec || close)
        return closeConnection();
    readRequest();
}

void HttpSession::closeConnection() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Reading what the client still sends (the rest of a refused body) before closing keeps the
    // kernel from resetting the connection, which would discard the answer unread.
    stream_.expires_after(kLingerLimit);
    drain_ = std::make_shared<std::array<char, 4096>>();
    stream_.async_read_some(net::buffer(*drain_),
                            beast::bind_front_handler(&HttpSession::onDrain, shared_from_this()));
}

void HttpSession::onDrain(beast::error_code ec, size_t) {
    if (!ec) {
        stream_.async_read_some(
            net::buffer(*drain_),
            beast::bind_front_handler(&HttpSession::onDrain, shared_from_this()));
        return;
    }
    stream_.close();
}

}  // namespace quorlin::devserver
