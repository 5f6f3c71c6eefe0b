#pragma once
// A small blocking HTTP and WebSocket client for tests against loopback servers.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quorlin::test {

struct HttpReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

// One GET request; an exception on a transport failure.
HttpReply httpGet(const std::string& host, unsigned short port, const std::string& target);

class WsClient {
  public:
    // Connects and upgrades; throws on failure. `origin` empty sends no Origin header.
    WsClient(const std::string& host, unsigned short port, const std::string& target,
             const std::string& origin = "");
    ~WsClient();

    void sendText(const std::string& text);
    // The next text message, or nothing when none arrives within `timeout`.
    std::optional<std::string> receive(std::chrono::milliseconds timeout);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorlin::test
