#include <windows.h>
// after windows.h, whose types it uses
#include <bcrypt.h>

#include <vector>

#include "shell/random_token.h"

namespace quorlin {

Result<std::string> randomToken(size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    NTSTATUS status = BCryptGenRandom(nullptr, raw.data(), static_cast<ULONG>(raw.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0)
        return Error("no random bytes: status " + std::to_string(status));
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : raw) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace quorlin
