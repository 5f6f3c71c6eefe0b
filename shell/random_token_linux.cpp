#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "shell/random_token.h"

namespace quorlin {

Result<std::string> randomToken(size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    size_t got = 0;
    while (got < raw.size()) {
        ssize_t n = getrandom(raw.data() + got, raw.size() - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Error(std::string("no random bytes: ") + std::strerror(errno));
        got += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : raw) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace quorlin
