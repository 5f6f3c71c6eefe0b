#pragma once
// A gateway's side of one WebSocket connection at a time, on 127.0.0.1 at a free port, for
// the data-channel targets. For each connection it reads the upgrade request, optionally
// answers it with a correct "101 Switching Protocols", writes the bytes it was given, closes
// its sending side and reads whatever the client still sends until the client closes.
// Every wait is bounded, so a client that misbehaves never hangs the fuzzer.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quorlin::fuzz {

class LoopbackGateway {
  public:
    LoopbackGateway();
    ~LoopbackGateway();
    LoopbackGateway(const LoopbackGateway&) = delete;
    LoopbackGateway& operator=(const LoopbackGateway&) = delete;

    int port() const { return port_; }

    // What the next connection gets: the upgrade answer when `upgrade` is set, then `bytes`.
    void serveNext(bool upgrade, std::string bytes);
    // Waits until the connection served last has ended on the gateway's side.
    void waitServed();

  private:
    struct Script {
        bool upgrade = false;
        std::string bytes;
    };

    void run();
    void serve(int connection, const Script& script);

    int listener_ = -1;
    int port_ = 0;
    std::mutex mu_;
    std::condition_variable changed_;
    std::optional<Script> next_;  // guarded by mu_
    bool serving_ = false;        // guarded by mu_
    bool ending_ = false;         // guarded by mu_
    std::thread thread_;
};

// The Sec-WebSocket-Accept value for a request's Sec-WebSocket-Key.
std::string webSocketAccept(const std::string& key);

}  // namespace quorlin::fuzz
