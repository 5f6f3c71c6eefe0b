#pragma once
// One HTTP connection: reads requests (with size limits and an idle time limit), answers them
// through the router, keeps the connection alive when asked, and hands a checked WebSocket
// upgrade for the data channel over to a DataChannel. Owned by its pending operations.

#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include "devserver/beast.h"
#include "devserver/router.h"

namespace quorlin::devserver {

inline constexpr size_t kMaxBodyBytes = 64 * 1024;
inline constexpr size_t kMaxHeaderBytes = 16 * 1024;
inline constexpr std::chrono::seconds kIdleLimit{60};
inline constexpr std::chrono::seconds kLingerLimit{2};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    HttpSession(tcp::socket socket, ServerContext& ctx);
    void run();

  private:
    void readRequest();
    void onRead(beast::error_code ec, size_t bytes);
    void upgrade(HttpRequest request);
    void send(HttpResponse response);
    void onWrite(bool close, beast::error_code ec, size_t bytes);
    void closeConnection();
    void onDrain(beast::error_code ec, size_t bytes);

    beast::tcp_stream stream_;
    ServerContext& ctx_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<HttpResponse> pending_;
    std::shared_ptr<std::array<char, 4096>> drain_;
    bool peerIsLoopback_ = false;
};

}  // namespace quorlin::devserver
