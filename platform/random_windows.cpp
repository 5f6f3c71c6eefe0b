#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/log.h"
#include "platform/random.h"

namespace quorlin {

void fillRandom(std::span<uint8_t> out) {
    // The system-preferred generator needs no algorithm handle; one call takes at most a
    // ULONG's worth of bytes.
    while (!out.empty()) {
        auto part = static_cast<ULONG>(std::min<size_t>(out.size(), 0x10000000));
        NTSTATUS status =
            BCryptGenRandom(nullptr, out.data(), part, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(status)) {
            logLine("Quorlin Client",
                    "no secure random generator: BCryptGenRandom failed with status " +
                        std::to_string(static_cast<unsigned long>(status)));
            std::abort();
        }
        out = out.subspan(part);
    }
}

}  // namespace quorlin
