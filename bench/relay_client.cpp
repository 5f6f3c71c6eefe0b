// quorlin-bench-client: brings the system tunnel engine up against a control server, holds it
// until SIGINT or SIGTERM, then stops it. The relay benchmark runs it inside the client's
// network namespace; it prints "ready" once the adapter, routes and data channel are up.
//
// Arguments: SERVER_URL VIP DEVICE_UUID [ROUTE...]. The bearer token comes in the environment
// variable QUORLIN_BENCH_TOKEN so that it never shows in a process list.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tunnel/engine.h"

namespace {

using quorlin::tunnel::Config;

constexpr const char* kTokenVariable = "QUORLIN_BENCH_TOKEN";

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
    cfg.serverURL = argv[1];
    cfg.address = argv[2];
    cfg.deviceUUID = argv[3];
    cfg.token = token;
    cfg.routes = std::vector<std::string>(argv + 4, argv + argc);
    cfg.onDisconnect = [](const quorlin::Error& error) {
        std::fprintf(stderr, "quorlin-bench-client: data channel lost: %s\n",
                     error.message.c_str());
    };

    auto& engine = quorlin::tunnel::systemTunnelEngine();
    auto started = engine.start(cfg);
    if (!started) {
        std::fprintf(stderr, "quorlin-bench-client: %s\n", started.error().message.c_str());
        return 1;
    }
    std::printf("ready %s\n", (*started)->interfaceName().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    (void)engine.stop();
    std::printf("stopped\n");
    return 0;
}
