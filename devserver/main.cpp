// quorlin-devserver: the reference control server as a program.

#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "devserver/dev_server.h"
#include "devserver/options.h"
#include "devserver/password_hash.h"

namespace {

using namespace quorlin::devserver;

// Runs the server until SIGINT or SIGTERM and returns the exit status: 1 for a bad seed file or a
// failed start, 0 after a stop.
int serve(const CommandLine& cl) {
    DevServerOptions options;
    options.address = cl.address;
    options.port = cl.port;
    options.tunName = cl.tunName;
    // Zero means that --threads was not given, so the default in DevServerOptions stands.
    if (cl.threads > 0)
        options.threads = cl.threads;
    options.verbosity = cl.verbosity;
    if (!cl.seedFile.empty()) {
        auto seed = loadSeedFile(cl.seedFile);
        if (!seed) {
            std::fprintf(stderr, "quorlin-devserver: %s\n", seed.error().message.c_str());
            return 1;
        }
        options.seed = std::move(*seed);
    }
    // The signals are taken by sigwait below, never by a handler on a server thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // This has to come before start(), because new threads inherit the signal mask. A server
    // thread with these signals unblocked could receive one, and its default action would end the
    // process without stop().
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    auto server = DevServer::start(std::move(options));
    if (!server) {
        std::fprintf(stderr, "quorlin-devserver: %s\n", server.error().message.c_str());
        return 1;
    }
    int received = 0;
    // A signal that arrived during start() is still pending and is taken here at once.
    sigwait(&stopSignals, &received);
    (*server)->stop();
    return 0;
}

int hashFromStdin() {
    std::string password;
    // Only the first line is read, without its newline; an empty line is refused like missing
    // input.
    if (!std::getline(std::cin, password) || password.empty()) {
        std::fprintf(stderr, "quorlin-devserver: no password on standard input\n");
        return 2;
    }
    std::printf("%s\n", hashPassword(password).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto cl = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!cl) {
        std::fprintf(stderr, "quorlin-devserver: %s\n", cl.error().message.c_str());
        return 2;
    }
    // Every command but serve returns from inside the switch, so no server is started for it.
    switch (cl->command) {
        case Command::help:
            std::fputs(usageText().c_str(), stdout);
            return 0;
        case Command::printDefaultSeed:
            std::fputs(defaultSeedText().c_str(), stdout);
            std::fputs("\n", stdout);
            return 0;
        case Command::hashPassword:
            return hashFromStdin();
        case Command::serve:
            break;
    }
    return serve(*cl);
}
