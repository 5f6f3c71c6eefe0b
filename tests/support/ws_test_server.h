#pragma once
// A WebSocket server on 127.0.0.1 at a free port, in the test process, standing in for the
// gateway's data channel. It records what clients send (upgrade requests, binary messages,
// pings) and sends, resets or refuses on the test's command. All socket work runs on one
// thread of its own, joined by the destructor.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// TLS is there when the engine has it (the Windows build may not).
#if !defined(QUORLIN_TUNNEL_TLS)
#error "QUORLIN_TUNNEL_TLS comes with quorlin_tunnel; link it"
#endif

namespace quorlin::test {

class WsTestServer {
  public:
    enum class Mode {
        Accept,     // upgrade every request
        Refuse401,  // answer the upgrade with "401 Unauthorized"
        Silent,     // accept the connection and never answer
        HangUp,     // close each connection once the upgrade request is read
    };

    struct Upgrade {
        std::string target;                          // path and query
        std::map<std::string, std::string> headers;  // lower-case names
    };

    explicit WsTestServer(Mode mode = Mode::Accept);
#if QUORLIN_TUNNEL_TLS
    // Speaks TLS with this certificate and key (PEM) in front of the WebSocket.
    WsTestServer(Mode mode, const std::string& certificatePem, const std::string& keyPem);
#endif
    ~WsTestServer();
    WsTestServer(const WsTestServer&) = delete;
    WsTestServer& operator=(const WsTestServer&) = delete;

    int port() const;
    std::string httpBase() const;  // "http://127.0.0.1:<port>", "https://" with TLS

    // Answers binary messages: whatever the responder returns goes back on the same
    // connection (for example an echo reply for an echo request).
    using Responder =
        std::function<std::optional<std::vector<uint8_t>>(const std::vector<uint8_t>&)>;
    void answerWith(Responder responder);

    // To the newest connection.
    void sendBinary(std::vector<uint8_t> message);
    void sendText(std::string message);
    void sendPing(std::string payload);
    // Ends the newest connection with a TCP reset.
    void reset();
    // The newest connection reads nothing more (after the message it may be reading): what
    // the client sends piles up in the socket buffers until its writes stall, and its pings
    // go unseen.
    void stopReading();

    // Each waits at most `limit` and returns what it has then.
    std::vector<Upgrade> waitForUpgrades(size_t count, std::chrono::milliseconds limit);
    std::vector<std::vector<uint8_t>> waitForBinary(size_t count, std::chrono::milliseconds limit);
    std::vector<std::string> waitForPings(size_t count, std::chrono::milliseconds limit);
    std::vector<std::string> waitForPongs(size_t count, std::chrono::milliseconds limit);
    // Binary bytes received so far.
    size_t receivedBytes() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

#if QUORLIN_TUNNEL_TLS
// A fresh self-signed certificate for 127.0.0.1 with its key, both PEM.
struct TestCertificate {
    std::string certificatePem;
    std::string keyPem;
    static TestCertificate make();
};

#endif

}  // namespace quorlin::test
