#include "tests/support/net_namespace.h"

#include <sched.h>
#include <unistd.h>

#include <thread>

namespace quorlin::test {

bool NetNamespace::available() {
    return geteuid() == 0 && access("/dev/net/tun", R_OK | W_OK) == 0;
}

bool NetNamespace::run(const std::function<void()>& body) {
    bool entered = false;
    // unshare moves only the calling thread, so the test process itself stays where it was.
    std::thread worker([&] {
        if (unshare(CLONE_NEWNET) != 0)
            return;
        entered = true;
        body();
    });
    worker.join();
    return entered;
}

}  // namespace quorlin::test
