#include "tunnel/data_channel.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket.hpp>
#include <cstring>

#include "tunnel/socket_stream.h"

namespace quorlin::tunnel {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using Clock = std::chrono::steady_clock;

constexpr size_t kBatchBytes = 512 * 1024;
constexpr size_t kMaxFrameHeader = 14;
constexpr uint8_t kFinBinary = 0x82;
constexpr uint8_t kFinPing = 0x89;
constexpr uint8_t kMasked = 0x80;

struct Endpoint {
    bool tls = false;
    std::string host;  // without brackets
    std::string port;
    std::string authority;  // as written, for the Host header
    std::string target;     // path and query
};

Result<Endpoint> parseURL(const std::string& url) {
    Endpoint endpoint;
    std::string rest;
    if (url.rfind("ws://", 0) == 0) {
        rest = url.substr(5);
    } else if (url.rfind("wss://", 0) == 0) {
        endpoint.tls = true;
        rest = url.substr(6);
    } else {
        return Error("malformed ws or wss URL");
    }
    size_t end = rest.find_first_of("/?#");
    endpoint.authority = rest.substr(0, end);
    if (size_t at = endpoint.authority.rfind('@'); at != std::string::npos)
        endpoint.authority.erase(0, at + 1);  // credentials in the URL are never sent
    endpoint.target = end == std::string::npos ? "/" : rest.substr(end);
    if (size_t hash = endpoint.target.find('#'); hash != std::string::npos)
        endpoint.target.erase(hash);
    if (endpoint.target.empty() || endpoint.target[0] != '/')
        endpoint.target.insert(0, "/");
    const std::string& authority = endpoint.authority;
    size_t portColon = std::string::npos;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos)
            return Error("malformed ws or wss URL");
        endpoint.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':')
            portColon = close + 1;
    } else {
        portColon = authority.rfind(':');
        endpoint.host = authority.substr(0, portColon);
    }
    endpoint.port = portColon == std::string::npos ? "" : authority.substr(portColon + 1);
    if (endpoint.port.empty())
        endpoint.port = endpoint.tls ? "443" : "80";
    if (endpoint.host.empty())
        return Error("malformed ws or wss URL: no host");
    return endpoint;
}

// Failures of the upgrade in the words the rest of the client reads them by.
std::string describe(const beast::error_code& ec) {
    if (ec == boost::asio::error::eof || ec == beast::http::error::end_of_stream ||
        ec == beast::http::error::partial_message)
        return "unexpected EOF";
    if (ec == beast::error::timeout)
        return "i/o timeout";
    return ec.message();
}

ErrorKind kindOf(const beast::error_code& ec) {
    if (ec == boost::asio::error::eof || ec == beast::http::error::end_of_stream ||
        ec == beast::http::error::partial_message)
        return ErrorKind::EndOfStream;
    if (ec == beast::error::timeout)
        return ErrorKind::TimedOut;
    return connectFailureKind(ec);
}

size_t writeHeader(uint8_t* out, uint8_t first, size_t size, uint32_t key) {
    size_t n = 0;
    out[n++] = first;
    if (size < 126) {
        out[n++] = static_cast<uint8_t>(kMasked | size);
    } else if (size <= 0xFFFF) {
        out[n++] = kMasked | 126;
        out[n++] = static_cast<uint8_t>(size >> 8);
        out[n++] = static_cast<uint8_t>(size);
    } else {
        out[n++] = kMasked | 127;
        for (int shift = 56; shift >= 0; shift -= 8)
            out[n++] = static_cast<uint8_t>(size >> shift);
    }
    std::memcpy(out + n, &key, 4);
    return n + 4;
}

// Copies `size` bytes masked with `key`, eight at a time.
void copyMasked(uint8_t* out, const uint8_t* in, size_t size, uint32_t key) {
    uint64_t wide = (static_cast<uint64_t>(key) << 32) | key;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, in + i, 8);
        word ^= wide;
        std::memcpy(out + i, &word, 8);
    }
    const uint8_t* keyBytes = reinterpret_cast<const uint8_t*>(&key);
    for (; i < size; ++i)
        out[i] = in[i] ^ keyBytes[i % 4];
}

}  // namespace

struct DataChannel::Parts {
    boost::asio::io_context context;
    websocket::stream<SocketStream> ws{context};
    beast::flat_buffer readBuffer;
    MaskKeys pingKeys;  // the pings' own; the data frames' come with their batch
    std::chrono::milliseconds writeStall = kWriteStallLimit;
    std::shared_ptr<RoundTripMeter> roundTrips;    // set before the relay starts, or never
    std::function<void(std::string_view)> onPong;  // likewise

    std::mutex endedMu;
    std::optional<std::string> endedBy;  // guarded by endedMu: the write that ended the channel

    SocketStream& socket() { return ws.next_layer(); }

    // Shuts the channel down for a write that could not finish; the reader then fails with it.
    void endForWrite(const std::string& failure) {
        {
            std::lock_guard lock(endedMu);
            if (!endedBy)
                endedBy = failure;
        }
        socket().shutdownNow();
    }
    std::optional<std::string> endingWrite() {
        std::lock_guard lock(endedMu);
        return endedBy;
    }
};

std::optional<std::string> dataChannelHost(const std::string& url) {
    auto endpoint = parseURL(url);
    if (!endpoint)
        return std::nullopt;
    return endpoint->host;
}

DataChannel::DataChannel(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
DataChannel::~DataChannel() = default;

Result<std::unique_ptr<DataChannel>> DataChannel::dial(const std::string& url,
                                                       std::chrono::milliseconds limit,
                                                       DialFailure* failure) {
    auto fail = [&](Error error) -> Result<std::unique_ptr<DataChannel>> {
        if (failure != nullptr)
            failure->error = error;
        return error;
    };
    auto endpoint = parseURL(url);
    if (!endpoint)
        return fail(endpoint.error());
    if (endpoint->tls) {
        if (auto supported = SocketStream::tlsSupport(); !supported)
            return fail(supported.error());
    }
    auto parts = std::make_unique<Parts>();
    SocketStream::Deadline deadline = Clock::now() + limit;
    SocketStream& socket = parts->socket();
    socket.setDeadline(deadline);
    if (auto connected = socket.connect(endpoint->host, endpoint->port, deadline); !connected)
        return fail(connected.error());
    if (endpoint->tls) {
        if (auto secured = socket.startTls(endpoint->host, deadline); !secured)
            return fail(secured.error());
    }
    websocket::response_type response;
    beast::error_code ec;
    parts->ws.handshake(response, endpoint->authority, endpoint->target, ec);
    if (ec) {
        // Only an answer that was read whole carries a status; Beast fills in 500 otherwise.
        if (failure != nullptr &&
            ec.category() ==
                websocket::make_error_code(websocket::error::upgrade_declined).category()) {
            failure->refused = RefusedUpgrade{
                static_cast<int>(response.result_int()),
                std::to_string(response.result_int()) + " " + std::string(response.reason())};
        }
        return fail(Error(kindOf(ec), "websocket: " + describe(ec)));
    }
    socket.setDeadline(std::nullopt);
    socket.setReplyStallLimit(parts->writeStall);
    parts->ws.read_message_max(kMaxMessageBytes);
    // Beast answers pings and swallows pongs inside read; this only notes when a pong came.
    parts->ws.control_callback(
        [raw = parts.get()](websocket::frame_type kind, beast::string_view payload) {
            if (kind != websocket::frame_type::pong)
                return;
            std::string_view text(payload.data(), payload.size());
            // The listener first: a round trip on show means the pong has been heard.
            if (raw->onPong)
                raw->onPong(text);
            if (raw->roundTrips)
                raw->roundTrips->pongReceived(text, Clock::now());
        });
    return std::unique_ptr<DataChannel>(new DataChannel(std::move(parts)));
}

void DataChannel::guardRepliesWith(std::mutex& writeLock) {
    parts_->socket().setReplyLock(&writeLock);
}

void DataChannel::measureRoundTripsWith(std::shared_ptr<RoundTripMeter> meter) {
    parts_->roundTrips = std::move(meter);
}

void DataChannel::onPong(std::function<void(std::string_view payload)> listener) {
    parts_->onPong = std::move(listener);
}

void DataChannel::limitWriteStalls(std::chrono::milliseconds stall) {
    parts_->writeStall = stall;
    parts_->socket().setReplyStallLimit(stall);
}

Result<Message> DataChannel::readMessage() {
    beast::flat_buffer& buffer = parts_->readBuffer;
    buffer.consume(buffer.size());
    beast::error_code ec;
    parts_->ws.read(buffer, ec);
    if (ec) {
        if (auto write = parts_->endingWrite())
            return Error(*write);
        return Error(describe(ec));
    }
    return Message{parts_->ws.got_binary(), static_cast<const uint8_t*>(buffer.data().data()),
                   buffer.size()};
}

bool DataChannel::hasBufferedInput() const {
    return parts_->socket().hasBufferedInput();
}

Result<void> DataChannel::writeBatch(FrameBatch& batch) {
    beast::error_code ec;
    parts_->socket().writeAll(batch.data(), batch.size(),
                              SocketStream::WriteLimit{std::nullopt, parts_->writeStall}, ec);
    batch.clear();
    if (ec) {
        std::string failure = "write: " + describe(ec);
        parts_->endForWrite(failure);
        return Error(failure);
    }
    return {};
}

Result<void> DataChannel::writePing(std::string_view payload, std::chrono::milliseconds deadline) {
    if (payload.size() > 125)
        return Error("ping payload too long");
    uint8_t frame[kMaxFrameHeader + 125];
    uint32_t key = parts_->pingKeys.next();
    size_t header = writeHeader(frame, kFinPing, payload.size(), key);
    copyMasked(frame + header, reinterpret_cast<const uint8_t*>(payload.data()), payload.size(),
               key);
    // Timed from before the write, so that a pong read while the write returns still pairs.
    if (parts_->roundTrips)
        parts_->roundTrips->pingSent(payload, Clock::now());
    beast::error_code ec;
    parts_->socket().writeAll(frame, header + payload.size(),
                              SocketStream::WriteLimit{Clock::now() + deadline, std::nullopt}, ec);
    if (ec) {
        if (parts_->roundTrips)
            parts_->roundTrips->pingFailed();
        return Error(describe(ec));
    }
    return {};
}

void DataChannel::closeNow() {
    parts_->socket().shutdownNow();
}

FrameBatch::FrameBatch() : FrameBatch(MaskKeys()) {}
FrameBatch::FrameBatch(MaskKeys keys) : buffer_(new uint8_t[kBatchBytes]), keys_(std::move(keys)) {}
FrameBatch::~FrameBatch() = default;

bool FrameBatch::add(const uint8_t* packet, size_t size) {
    if (used_ + kMaxFrameHeader + size > kBatchBytes)
        return false;
    uint32_t key = keys_.next();
    used_ += writeHeader(buffer_.get() + used_, kFinBinary, size, key);
    copyMasked(buffer_.get() + used_, packet, size, key);
    used_ += size;
    return true;
}

}  // namespace quorlin::tunnel
