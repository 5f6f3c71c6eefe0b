/*
 * Stores passwords as four fields joined by '$': scheme, iteration count, hex salt and hex hash.
 * hashPassword writes that form, and parse is the one reader behind both checkPasswordHash and
 * verifyPassword, so a string accepted by the first can be used by the second. Verification
 * derives a hash from the given password with the stored salt and count, then compares the two.
 */
#include "devserver/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <optional>
#include <vector>

namespace quorlin::devserver {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
// Bounds the work that one stored string can demand of verifyPassword.
constexpr int kMaxIterations = 10000000;

struct StoredHash {
    int iterations = 0;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> hash;
};

std::string toHex(const std::vector<unsigned char>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::optional<std::vector<unsigned char>> fromHex(std::string_view text) {
    // Each byte needs two digits. Empty text passes and gives an empty vector, which parse then
    // refuses.
    if (text.size() % 2 != 0)
        return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::vector<unsigned char> out;
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // "3f" gives 3 * 16 + 15 = 63.
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return out;
}

std::vector<unsigned char> derive(std::string_view password, const std::vector<unsigned char>& salt,
                                  int iterations) {
    std::vector<unsigned char> out(kHashBytes);
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                      static_cast<int>(salt.size()), iterations, EVP_sha256(),
                      static_cast<int>(out.size()), out.data());
    return out;
}

std::optional<StoredHash> parse(std::string_view stored) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Runs one step past the end so that the last field, which no '$' follows, is pushed too. The
    // parts are views into `stored`.
    for (size_t i = 0; i <= stored.size(); ++i) {
        if (i == stored.size() || stored[i] == '$') {
            parts.push_back(stored.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() != 4 || parts[0] != kScheme)
        return std::nullopt;
    StoredHash out;
    // Eight digits reach at most 99999999, so the sum below cannot overflow an int; the real limit
    // is applied after the loop.
    if (parts[1].empty() || parts[1].size() > 8)
        return std::nullopt;
    for (char c : parts[1]) {
        if (c < '0' || c > '9')
            return std::nullopt;
        out.iterations = out.iterations * 10 + (c - '0');
    }
    auto salt = fromHex(parts[2]);
    auto hash = fromHex(parts[3]);
    // The exact hash length matters later: verifyPassword compares kHashBytes bytes without
    // looking at the size again.
    if (out.iterations < 1 || out.iterations > kMaxIterations || !salt || salt->empty() || !hash ||
        hash->size() != kHashBytes) {
        return std::nullopt;
    }
    out.salt = std::move(*salt);
    out.hash = std::move(*hash);
    return out;
}

}  // namespace

std::string hashPassword(std::string_view password) {
    std::vector<unsigned char> salt(kSaltBytes);
    RAND_bytes(salt.data(), static_cast<int>(salt.size()));
    // The count is written into the string, so raising kPasswordIterations leaves older strings
    // verifiable.
    return std::string(kScheme) + "$" + std::to_string(kPasswordIterations) + "$" + toHex(salt) +
           "$" + toHex(derive(password, salt, kPasswordIterations));
}

Result<void> checkPasswordHash(std::string_view stored) {
    // Checks the form alone; no hash is derived.
    if (!parse(stored)) {
        return Error("not a stored password of the form pbkdf2-sha256$<iterations>$<salt>$<hash>");
    }
    return {};
}

bool verifyPassword(std::string_view stored, std::string_view password) {
    auto parsed = parse(stored);
    if (!parsed)
        return false;
    auto candidate = derive(password, parsed->salt, parsed->iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ, unlike an ordinary comparison.
    return CRYPTO_memcmp(candidate.data(), parsed->hash.data(), kHashBytes) == 0;
}

}  // namespace quorlin::devserver
