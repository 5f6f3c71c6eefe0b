#pragma once
// The reference control server, in-process: it binds its address at start, serves on threads
// of its own, and stops cleanly (every thread joined, every connection closed) in stop() or its
// destructor.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devserver/beast.h"
#include "devserver/clock.h"
#include "devserver/control_state.h"
#include "devserver/packet_switch.h"
#include "devserver/router.h"
#include "devserver/seed.h"
#include "devserver/server_log.h"
#include "platform/result.h"

namespace quorlin::devserver {

inline constexpr int kServerThreads = 2;
inline constexpr std::chrono::milliseconds kAcceptRetryDelay{100};

struct DevServerOptions {
    std::string address = "127.0.0.1";
    uint16_t port = 8080;  // 0 takes any free port; port() tells which
    SeedData seed = defaultSeed();
    WallClock clock = systemWallClock();
    std::string tunName;  // empty: no TUN device, the gateway answers pings itself
    Verbosity verbosity = Verbosity::normal;
    int threads = kServerThreads;
};

class TunDevice;

class DevServer {
  public:
    // Binds and starts serving; an address in use or a TUN that cannot be made is an error.
    static Result<std::unique_ptr<DevServer>> start(DevServerOptions options);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    uint16_t port() const { return port_; }
    // "http://ADDRESS:PORT"
    std::string baseUrl() const;
    ControlState& state() { return state_; }

    // Idempotent; returns after every thread has ended.
    void stop();

  private:
    explicit DevServer(DevServerOptions& options);
    Result<void> listen(const std::string& address, uint16_t port);
    void accept();

    const ServerLog log_;
    ControlState state_;
    PacketSwitch packets_;
    ServerContext ctx_;
    const int threads_;  // serving io_
    // The I/O objects below die before the state above, which their handlers refer to; stop()
    // destroys them, and with them every pending operation and connection.
    std::unique_ptr<net::io_context> io_;
    std::unique_ptr<tcp::acceptor> acceptor_;
    std::unique_ptr<net::steady_timer> acceptRetry_;
    std::shared_ptr<TunDevice> tun_;
    std::vector<std::thread> workers_;
    std::string address_;
    uint16_t port_ = 0;
    bool stopped_ = false;
};

}  // namespace quorlin::devserver
