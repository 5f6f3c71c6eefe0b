#pragma once
// A TCP stream for the WebSocket layer that reads the socket in large chunks and hands them out
// from memory. The WebSocket layer parses frames through a small buffer of its own (about one
// Ethernet frame), so reading the socket directly would cost one system call per packet.
// Writes go straight to the socket.

#include <cstddef>
#include <utility>

#include "devserver/beast.h"

namespace quorlin::devserver {

// Bytes read from the socket at a time.
inline constexpr size_t kChannelReadChunkBytes = 256 * 1024;

class ChunkedReadStream {
  public:
    using executor_type = beast::tcp_stream::executor_type;

    explicit ChunkedReadStream(beast::tcp_stream stream) : inner_(std::move(stream)) {
        inner_.capacity(kChannelReadChunkBytes);
    }

    executor_type get_executor() noexcept { return inner_.get_executor(); }
    beast::tcp_stream& next_layer() noexcept { return inner_.next_layer(); }
    const beast::tcp_stream& next_layer() const noexcept { return inner_.next_layer(); }

    template <class MutableBuffers, class Token>
    auto async_read_some(const MutableBuffers& buffers, Token&& token) {
        return inner_.async_read_some(buffers, std::forward<Token>(token));
    }

    template <class ConstBuffers, class Token>
    auto async_write_some(const ConstBuffers& buffers, Token&& token) {
        return inner_.async_write_some(buffers, std::forward<Token>(token));
    }

  private:
    beast::buffered_read_stream<beast::tcp_stream, beast::flat_buffer> inner_;
};

// The closing handshake ends the TCP connection underneath; bytes still buffered are of no use.
inline void teardown(beast::role_type role, ChunkedReadStream& stream, beast::error_code& ec) {
    using beast::websocket::teardown;
    teardown(role, stream.next_layer(), ec);
}

template <class TeardownHandler>
void async_teardown(beast::role_type role, ChunkedReadStream& stream, TeardownHandler&& handler) {
    using beast::websocket::async_teardown;
    async_teardown(role, stream.next_layer(), std::forward<TeardownHandler>(handler));
}

}  // namespace quorlin::devserver
