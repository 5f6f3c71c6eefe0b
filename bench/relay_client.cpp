// quorlin-bench-client: brings the system tunnel engine up against a control server, holds it
// until SIGINT or SIGTERM, then stops it. The relay benchmark runs it inside the client's
// network namespace; it prints "ready" once the adapter, routes and data channel are up.
//
// Arguments: SERVER_URL VIP DEVICE_UUID [ROUTE...]. The bearer token comes in the environment
// variable QUORLIN_BENCH_TOKEN so that it never shows in a process list. With
// QUORLIN_BENCH_NO_OFFLOAD=1 in the environment the engine runs over the plain TUN device (no
// virtio-net headers, no segmentation or checksum offload), so that one run can compare both.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/tunnel_config.h"
#include "app/tunnel_wording.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "platform/privileges.h"
#include "tunnel/engine.h"
#include "tunnel/netconfig.h"
#include "tunnel/tun_driver.h"

namespace {

using quorlin::tunnel::Config;

constexpr const char* kTokenVariable = "QUORLIN_BENCH_TOKEN";
constexpr const char* kNoOffloadVariable = "QUORLIN_BENCH_NO_OFFLOAD";

bool offloadsOff() {
    const char* value = std::getenv(kNoOffloadVariable);
    return value != nullptr && std::string(value) == "1";
}

// The system engine, or the same engine over TUN devices that ask for no offloads.
quorlin::tunnel::Engine& benchEngine() {
    namespace tunnel = quorlin::tunnel;
    if (!offloadsOff())
        return tunnel::systemTunnelEngine(quorlin::appTunnelWording());
    static std::unique_ptr<tunnel::PacketDeviceOpener> devices =
        tunnel::makeTunDeviceOpener(tunnel::kTunNoOffloads);
    static std::unique_ptr<tunnel::NetConfig> net = tunnel::makeSystemNetConfig();
    static tunnel::Engine engine(tunnel::EngineServices{
        devices.get(), net.get(), &quorlin::systemHostInfo(), &quorlin::systemClock(),
        [] { return quorlin::CheckAdminPrivileges(); }, tunnel::Timing{},
        &quorlin::appTunnelWording()});
    return engine;
}

int usage() {
    std::fprintf(stderr,
                 "usage: quorlin-bench-client SERVER_URL VIP DEVICE_UUID [ROUTE...]\n"
                 "       (token in %s)\n",
                 kTokenVariable);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return usage();
    const char* token = std::getenv(kTokenVariable);
    if (token == nullptr || *token == '\0')
        return usage();

    // Taken by sigwait below; blocked before the engine starts its threads so none of them
    // receives the signal instead.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Config cfg;
    cfg.address = argv[2];
    cfg.dataChannelURL = quorlin::tunnelDataChannelURL(argv[1], cfg.address, argv[3], token);
    cfg.routes = std::vector<std::string>(argv + 4, argv + argc);
    cfg.onDisconnect = [](const quorlin::Error& error) {
        std::fprintf(stderr, "quorlin-bench-client: data channel lost: %s\n",
                     error.message.c_str());
    };

    auto& engine = benchEngine();
    auto started = engine.start(cfg);
    if (!started) {
        std::fprintf(stderr, "quorlin-bench-client: %s\n", started.error().message.c_str());
        return 1;
    }
    std::printf("ready %s%s\n", (*started)->interfaceName().c_str(),
                offloadsOff() ? " (no offloads)" : "");
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    (void)engine.stop();
    std::printf("stopped\n");
    return 0;
}
