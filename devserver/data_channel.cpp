#include "devserver/data_channel.h"

namespace quorlin::devserver {

DataChannel::DataChannel(beast::tcp_stream stream, PacketSwitch& packets, const ServerLog& log,
                         uint32_t vip)
    : ws_(std::move(stream)), idle_(ws_.get_executor()), packets_(packets), log_(log), vip_(vip) {}

void DataChannel::start(HttpRequest request) {
    beast::get_lowest_layer(ws_).expires_never();
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.idle_timeout = websocket::stream_base::none();
    ws_.set_option(timeouts);
    ws_.read_message_max(kMaxPacketBytes);
    ws_.binary(true);
    // Pings and pongs count as life on the channel as much as packets do.
    ws_.control_callback(
        [this](websocket::frame_type, beast::string_view) { readSinceCheck_ = true; });
    ws_.async_accept(request,
                     beast::bind_front_handler(&DataChannel::onAccept, shared_from_this()));
}

void DataChannel::onAccept(beast::error_code ec) {
    if (ec)
        return finish("handshake failed: " + ec.message());
    open_ = true;
    packets_.attach(vip_, shared_from_this());
    log_.info("data channel open for " + formatIpv4Address(vip_));
    readSinceCheck_ = true;
    watchIdle();
    readNext();
}

void DataChannel::watchIdle() {
    if (!readSinceCheck_) {
        log_.info("data channel of " + formatIpv4Address(vip_) + " idle too long; cutting it");
        return cutConnection();
    }
    readSinceCheck_ = false;
    idle_.expires_after(kChannelIdleTimeout);
    idle_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec && self->open_)
            self->watchIdle();
    });
}

void DataChannel::cutConnection() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
}

void DataChannel::readNext() {
    ws_.async_read(buffer_, beast::bind_front_handler(&DataChannel::onRead, shared_from_this()));
}

void DataChannel::onRead(beast::error_code ec, size_t bytes) {
    if (ec)
        return finish(ec == websocket::error::closed ? "closed by the client" : ec.message());
    readSinceCheck_ = true;
    if (ws_.got_binary() && bytes > 0) {
        auto data = buffer_.cdata();
        const auto* begin = static_cast<const uint8_t*>(data.data());
        packets_.fromChannel(vip_, Packet(begin, begin + data.size()));
    }
    buffer_.consume(buffer_.size());
    readNext();
}

void DataChannel::deliver(Packet packet) {
    net::post(ws_.get_executor(), [self = shared_from_this(), p = std::move(packet)]() mutable {
        if (!self->open_ || self->closing_ || self->queue_.size() >= kMaxQueuedPackets)
            return;
        self->queue_.push_back(std::move(p));
        if (!self->writing_)
            self->writeNext();
    });
}

void DataChannel::writeNext() {
    if (queue_.empty() || closing_) {
        writing_ = false;
        return;
    }
    writing_ = true;
    ws_.async_write(net::buffer(queue_.front()),
                    [self = shared_from_this()](beast::error_code ec, size_t) {
                        self->queue_.pop_front();
                        if (ec) {
                            self->writing_ = false;
                            return;  // the read side notices the broken connection
                        }
                        self->writeNext();
                    });
}

void DataChannel::close(bool abrupt) {
    net::post(ws_.get_executor(), [self = shared_from_this(), abrupt] {
        if (!self->open_ || self->closing_)
            return;
        self->closing_ = true;
        if (abrupt)
            return self->cutConnection();
        self->ws_.async_close(websocket::close_code::going_away, [self](beast::error_code) {});
    });
}

void DataChannel::finish(const std::string& why) {
    idle_.cancel();
    if (open_) {
        open_ = false;
        packets_.detach(vip_, this);
        log_.info("data channel of " + formatIpv4Address(vip_) + " ended: " + why);
    } else {
        log_.detail("data channel handshake ended: " + why);
    }
}

}  // namespace quorlin::devserver
