#pragma once
// Stored passwords: PBKDF2-HMAC-SHA256 with a random salt, written as
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>". Comparison takes constant time.

#include <string>
#include <string_view>

#include "platform/result.h"

namespace quorlin::devserver {

inline constexpr int kPasswordIterations = 100000;

// A new stored form of `password` with a fresh salt.
std::string hashPassword(std::string_view password);

// Checks that `stored` is a well-formed stored form (used when a seed file is read).
Result<void> checkPasswordHash(std::string_view stored);

// True when `password` matches the stored form; false for a malformed stored form.
bool verifyPassword(std::string_view stored, std::string_view password);

}  // namespace quorlin::devserver
