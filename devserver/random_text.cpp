/*
 * Spells random bytes from OpenSSL as hexadecimal, high half of each byte first, so the text is
 * twice as long as the byte count asked for.
 */
#include "devserver/random_text.h"

#include <openssl/rand.h>

#include <vector>

namespace quorlin::devserver {

std::string randomHex(size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    RAND_bytes(raw.data(), static_cast<int>(raw.size()));
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : raw) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

}  // namespace quorlin::devserver
