/*
 * Relays IP packets between one client's WebSocket and the packet switch, from the upgrade to the
 * final cut of the socket. Reads run as a loop of onRead, handleFrames and readNext, while packets
 * from the switch enter through deliver and leave through writeNext. deliver and close may be
 * called from other threads: deliver shares the outbox under outMu_, and both post their work to
 * the socket's executor, where the other state is touched. Ending takes two steps: finish detaches
 * the channel and stops new output, and the socket is cut once queued bytes are out or a deadline
 * passes.
 */
#include "devserver/data_channel.h"

#include <algorithm>
#include <cstring>

namespace quorlin::devserver {

DataChannel::DataChannel(beast::tcp_stream stream, PacketSwitch& packets, const ServerLog& log,
                         uint32_t vip)
    : socket_(stream.get_executor()),
      idle_(stream.get_executor()),
      closeDeadline_(stream.get_executor()),
      packets_(packets),
      log_(log),
      vip_(vip) {
    upgrade_.emplace(std::move(stream));
}

void DataChannel::start(HttpRequest request, std::span<const uint8_t> early) {
    if (early.size() > kChannelReadChunkBytes)
        return finish("the client sent too much before the upgrade was answered");
    in_ = std::make_unique<uint8_t[]>(kChannelReadChunkBytes);
    // The upgrade consumes only the request, so bytes that came after it wait here until onAccept
    // parses them.
    std::copy(early.begin(), early.end(), in_.get());
    inEnd_ = early.size();
    // Beast's WebSocket stream brings its own handshake time-out, and the lower stream's timer
    // must be off so that the two do not compete.
    beast::get_lowest_layer(*upgrade_).expires_never();
    upgrade_->set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    upgrade_->async_accept(request,
                           beast::bind_front_handler(&DataChannel::onAccept, shared_from_this()));
}

void DataChannel::onAccept(beast::error_code ec) {
    if (ec)
        return finish("handshake failed: " + ec.message());
    // From here the raw socket is used directly. Dropping upgrade_ also tells finish that a later
    // end is not a failed handshake.
    socket_ = std::move(beast::get_lowest_layer(*upgrade_).socket());
    upgrade_.reset();
    open_ = true;
    packets_.attach(vip_, shared_from_this());
    log_.info("data channel open for " + formatIpv4Address(vip_));
    // watchIdle cuts the channel when this is false, so it must be set before the first check.
    readSinceCheck_ = true;
    watchIdle();
    onRead({}, 0);  // frames that came with the request first
}

// Each check passes if a frame came since the one before. With a last frame at 10 s, the check at
// 300 s still passes and the one at 600 s cuts, after 590 s of silence.
void DataChannel::watchIdle() {
    if (!readSinceCheck_) {
        log_.info("data channel of " + formatIpv4Address(vip_) + " idle too long; cutting it");
        // Closing the socket makes the pending read fail, and onRead then calls finish, which
        // detaches the channel.
        return cutConnection();
    }
    readSinceCheck_ = false;
    idle_.expires_after(kChannelIdleTimeout);
    idle_.async_wait([self = shared_from_this()](beast::error_code ec) {
        // A timer that has already expired can no longer be cancelled, so its handler may still
        // run without an error after finish; open_ stops it then.
        if (!ec && self->open_)
            self->watchIdle();
    });
}

void DataChannel::readNext() {
    socket_.async_read_some(net::buffer(in_.get() + inEnd_, kChannelReadChunkBytes - inEnd_),
                            beast::bind_front_handler(&DataChannel::onRead, shared_from_this()));
}

void DataChannel::onRead(beast::error_code ec, size_t bytes) {
    if (ec) {
        return finish(ec == net::error::eof ? "the client closed the connection" : ec.message());
    }
    inEnd_ += bytes;
    size_t done = 0;
    bool reading = handleFrames(done);
    packets_.flush();  // what this read brought for the host leaves now, in one go
    if (!reading)
        return;
    // What is left is the start of a frame, always smaller than the chunk.
    std::memmove(in_.get(), in_.get() + done, inEnd_ - done);
    // For example, with 3000 bytes held and 2800 handled, the last 200 move to the front and the
    // next read appends after them.
    inEnd_ -= done;
    readNext();
}

bool DataChannel::handleFrames(size_t& done) {
    for (;;) {
        ClientFrame frame;
        auto outcome = parseClientFrame({in_.get() + done, inEnd_ - done}, kMaxPacketBytes, frame);
        if (outcome == FrameOutcome::incomplete)
            return true;
        if (outcome == FrameOutcome::refused) {
            refuse(kCloseProtocolError, "a frame broke the WebSocket protocol");
            return false;
        }
        if (outcome == FrameOutcome::tooLarge) {
            refuse(kCloseTooLarge, "a message was larger than an IP packet");
            return false;
        }
        // Counts whole frames only; an incomplete one is parsed again from its first byte after
        // the next read.
        done += frame.frameBytes;
        if (!handleFrame(frame))
            return false;
    }
}

bool DataChannel::handleFrame(const ClientFrame& frame) {
    // Any frame counts as life, including a pong or an ignored text message.
    readSinceCheck_ = true;
    switch (frame.opcode) {
        case Opcode::text:
        case Opcode::binary:
            if (inMessage_) {
                refuse(kCloseProtocolError, "a new message began inside a fragmented one");
                return false;
            }
            messageIsBinary_ = frame.opcode == Opcode::binary;
            // A message in a single frame goes straight to the switch without passing through
            // message_.
            if (frame.fin) {
                if (messageIsBinary_ && !frame.payload.empty())
                    packets_.fromChannel(vip_, Packet(frame.payload.begin(), frame.payload.end()));
                return true;
            }
            inMessage_ = true;
            message_.assign(frame.payload.begin(), frame.payload.end());
            return true;
        case Opcode::continuation:
            if (!inMessage_) {
                refuse(kCloseProtocolError, "a continuation frame without a message");
                return false;
            }
            // The parser limits each frame, but the sum needs its own check: 65000 bytes held plus
            // a fragment of 536 makes 65536, one over the limit.
            if (message_.size() + frame.payload.size() > kMaxPacketBytes) {
                refuse(kCloseTooLarge, "a message was larger than an IP packet");
                return false;
            }
            message_.insert(message_.end(), frame.payload.begin(), frame.payload.end());
            return !frame.fin || endMessage();
        case Opcode::ping:
            // Control frames may arrive between the fragments of a message, so inMessage_ and
            // message_ are left alone here.
            queueControl(Opcode::pong, frame.payload);
            return true;
        case Opcode::pong:
            return true;
        case Opcode::close:
            // A status code takes two bytes, so a close payload is either empty or at least two
            // bytes long.
            if (frame.payload.size() == 1) {
                refuse(kCloseProtocolError, "a close frame with half a status code");
                return false;
            }
            // Answered with the client's own status code; the server then ends the connection.
            if (!closing_)
                sendClose(std::vector<uint8_t>(
                    frame.payload.begin(),
                    frame.payload.begin() + std::min<size_t>(frame.payload.size(), 2)));
            cutAfterWrites();
            finish("closed by the client");
            return false;
    }
    return true;
}

bool DataChannel::endMessage() {
    inMessage_ = false;
    if (messageIsBinary_ && !message_.empty())
        packets_.fromChannel(vip_, std::move(message_));
    message_.clear();
    return true;
}

// The order matters: finish sets outClosed_, after which queueControl would drop the close frame.
// closing_ keeps a second close frame from being sent.
void DataChannel::refuse(uint16_t code, const std::string& why) {
    if (!closing_)
        sendClose(closePayload(code));
    cutAfterWrites();
    finish(why);
}

void DataChannel::deliver(Packet packet) {
    {
        std::lock_guard lock(outMu_);
        if (outClosed_ || outbox_.size() >= kMaxQueuedPackets)
            return;
        outbox_.push_back(std::move(packet));
        // The write already scheduled, or the one after it, takes this packet too. Five packets
        // arriving during a write thus leave together in the next one.
        if (writeScheduled_)
            return;
        writeScheduled_ = true;
    }
    net::post(socket_.get_executor(), [self = shared_from_this()] { self->writeNext(); });
}

void DataChannel::queueControl(Opcode opcode, std::span<const uint8_t> payload) {
    {
        std::lock_guard lock(outMu_);
        if (outClosed_)
            return;
        appendServerFrame(controlFrames_, opcode, payload);
        if (writeScheduled_)
            return;
        writeScheduled_ = true;
    }
    // Called after the lock is released, because writeNext locks outMu_ itself. Starting the write
    // directly is possible only because this runs on the strand.
    writeNext();
}

// The close frame is the last thing the client is sent.
void DataChannel::sendClose(std::vector<uint8_t> payload) {
    closing_ = true;
    queueControl(Opcode::close, payload);
    std::lock_guard lock(outMu_);
    outClosed_ = true;
    outbox_.clear();
}

// Takes all that is queued, control frames first, and sends it as one write. writeScheduled_ stays
// true until a pass finds both queues empty, so two writes never overlap and wire_ stays unchanged
// while the socket reads from it.
void DataChannel::writeNext() {
    sending_.clear();
    wire_.clear();
    {
        std::lock_guard lock(outMu_);
        if (outbox_.empty() && controlFrames_.empty()) {
            writeScheduled_ = false;
            // Runs with outMu_ held, so lingerThenCut and what it calls directly must not lock it.
            if (cutWhenWritten_)
                lingerThenCut();
            return;
        }
        sending_.swap(outbox_);
        wire_.swap(controlFrames_);
    }
    for (const auto& packet : sending_)
        appendServerFrame(wire_, Opcode::binary, packet);
    net::async_write(
        socket_, net::buffer(wire_),
        [self = shared_from_this()](beast::error_code ec, size_t) { self->onWritten(ec); });
}

void DataChannel::onWritten(beast::error_code ec) {
    if (ec) {
        // The read side notices the broken connection; nothing more is sent.
        std::lock_guard lock(outMu_);
        // writeScheduled_ stays true, so no further write starts. If a cut was waiting for the
        // queue to empty, the close deadline makes it instead.
        outClosed_ = true;
        outbox_.clear();
        return;
    }
    writeNext();
}

void DataChannel::cutAfterWrites() {
    cutWhenWritten_ = true;
    closeDeadline_.expires_after(kChannelCloseTimeout);
    closeDeadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec)
            self->cutConnection();
    });
    std::lock_guard lock(outMu_);
    // With no write scheduled, nothing would come round to notice cutWhenWritten_, so the linger
    // is posted here.
    if (!writeScheduled_)
        net::post(socket_.get_executor(), [self = shared_from_this()] { self->lingerThenCut(); });
}

// A client still sending when it is refused would get a reset for the bytes nobody read, and
// a reset can cost it the close frame already on its way: stop sending, read and drop what
// still comes until the client closes, then cut (the close time-out bounds the wait).
void DataChannel::lingerThenCut() {
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    drainThenCut();
}

void DataChannel::drainThenCut() {
    // Overwrites in_ from the start: frame handling has stopped by now and no other read is
    // pending.
    socket_.async_read_some(net::buffer(in_.get(), kChannelReadChunkBytes),
                            [self = shared_from_this()](beast::error_code ec, size_t) {
                                if (ec)
                                    return self->cutConnection();
                                self->drainThenCut();
                            });
}

// Posted because the flags belong to the strand. A channel not yet open or already closing ignores
// the call. After a close frame, reading goes on so that the client's answer can arrive.
void DataChannel::close(bool abrupt) {
    net::post(socket_.get_executor(), [self = shared_from_this(), abrupt] {
        if (!self->open_ || self->closing_)
            return;
        if (abrupt) {
            self->closing_ = true;
            return self->cutConnection();
        }
        // The client answers with its own close frame, which ends the channel; one that does
        // not is cut after the close time-out.
        self->sendClose(closePayload(kCloseGoingAway));
        self->closeDeadline_.expires_after(kChannelCloseTimeout);
        self->closeDeadline_.async_wait([self](beast::error_code ec) {
            if (!ec)
                self->cutConnection();
        });
    });
}

void DataChannel::cutConnection() {
    closeDeadline_.cancel();
    beast::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

// Detaches and logs only while open_ is set, so a repeated call does neither again. Cancelling the
// idle timer also releases the reference its handler holds. controlFrames_ is kept so that a
// queued close frame still goes out.
void DataChannel::finish(const std::string& why) {
    idle_.cancel();
    if (open_) {
        open_ = false;
        packets_.detach(vip_, this);
        log_.info("data channel of " + formatIpv4Address(vip_) + " ended: " + why);
    } else if (upgrade_) {
        log_.detail("data channel handshake ended: " + why);
    }
    std::lock_guard lock(outMu_);
    outClosed_ = true;
    outbox_.clear();
}

}  // namespace quorlin::devserver
