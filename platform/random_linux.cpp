#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/log.h"
#include "platform/random.h"

namespace quorlin {
namespace {

[[noreturn]] void noGenerator(const char* what) {
    logLine("Quorlin Client", std::string("no secure random generator: ") + what);
    std::abort();
}

// Kernels before 3.17 have no getrandom; their /dev/urandom is the same generator.
void fillFromDevice(std::span<uint8_t> out) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        noGenerator("/dev/urandom cannot be opened");
    size_t filled = 0;
    while (filled < out.size()) {
        ssize_t got = ::read(fd, out.data() + filled, out.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            noGenerator("/dev/urandom cannot be read");
        filled += static_cast<size_t>(got);
    }
    ::close(fd);
}

}  // namespace

void fillRandom(std::span<uint8_t> out) {
    size_t filled = 0;
    // Large requests may come back in parts, and a signal may interrupt one.
    while (filled < out.size()) {
        ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == ENOSYS)
            return fillFromDevice(out.subspan(filled));
        if (got <= 0)
            noGenerator("getrandom failed");
        filled += static_cast<size_t>(got);
    }
}

}  // namespace quorlin
