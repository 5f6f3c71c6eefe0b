#pragma once
// A small loopback HTTP and WebSocket client for the server's tests, built on Beast. Every
// operation has a time limit; nothing here waits forever.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devserver/beast.h"
#include "devserver/json.h"

namespace quorlin::devserver::test {

inline constexpr std::chrono::milliseconds kClientLimit{5000};

struct HttpReply {
    bool answered = false;  // false: no reply (refused, reset, or the limit passed)
    std::string error;
    int status = 0;
    std::string body;
    Json json;  // the body parsed, or discarded
    std::vector<std::pair<std::string, std::string>> headers;

    std::string header(const std::string& name) const;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

HttpReply httpRequest(uint16_t port, http::verb method, const std::string& target,
                      const std::string& body = "", const Headers& headers = {},
                      std::chrono::milliseconds limit = kClientLimit);

HttpReply postJson(uint16_t port, const std::string& target, const Json& body,
                   const Headers& headers = {});
HttpReply get(uint16_t port, const std::string& target, const Headers& headers = {});

// Writes raw bytes on a fresh connection, then reads whatever comes back until the server
// closes or the limit passes.
std::string rawExchange(uint16_t port, const std::string& bytes,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

// "a b&c" -> "a+b%26c"
std::string queryEscape(const std::string& text);

struct WsMessage {
    bool binary = false;
    std::vector<uint8_t> data;
};

class WsClient {
  public:
    WsClient();
    ~WsClient();

    // Handshake to `target`; on refusal `status()` holds the HTTP status of the answer.
    bool connect(uint16_t port, const std::string& target);
    int status() const { return status_; }

    bool sendBinary(const std::vector<uint8_t>& data);
    bool sendText(const std::string& text);
    // One binary message in several frames, a ping between every two of them.
    bool sendFragmented(const std::vector<std::vector<uint8_t>>& parts);
    bool ping(const std::string& payload);
    // The next data message; nullopt when the channel ended or the limit passed (after which
    // the client is ended too).
    std::optional<WsMessage> read(std::chrono::milliseconds limit = kClientLimit);
    // True when the server ends the channel (close frame or connection end) within the limit.
    bool waitForEnd(std::chrono::milliseconds limit = kClientLimit);
    bool gotPong() const { return pongs_ > 0; }
    // The status code of the server's close frame; 0 before one arrived.
    int closeCode() const { return ws_.reason().code; }
    // Sends a close frame; true when the server answers it with its own within the limit.
    bool closeHandshake();
    void close();

  private:
    bool runFor(std::chrono::milliseconds limit, const bool& done);

    net::io_context io_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    int status_ = 0;
    int pongs_ = 0;
    bool ended_ = false;
};

}  // namespace quorlin::devserver::test
