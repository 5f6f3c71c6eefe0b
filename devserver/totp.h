#pragma once
// Time-based one-time codes (HMAC-SHA1, 30-second steps, 6 digits) and the base32 secrets that
// authenticator apps exchange.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin::devserver {

inline constexpr int64_t kTotpStepSeconds = 30;
inline constexpr int kTotpDigits = 6;
// Codes from one step before or after the current one are accepted for clock skew.
inline constexpr int kTotpSkewSteps = 1;

// RFC 4648 base32 without padding.
std::string base32Encode(const std::vector<uint8_t>& bytes);
// Accepts upper or lower case, ignores spaces and trailing '='; nullopt for any other character.
std::optional<std::vector<uint8_t>> base32Decode(std::string_view text);

// The code for the step that holds `unixSeconds`.
std::string totpCode(const std::vector<uint8_t>& key, int64_t unixSeconds);

// True when `code` is the code of the current step or of a neighbouring one. A secret that does
// not decode, and a code that is not exactly six digits, never match.
bool totpMatches(std::string_view base32Secret, std::string_view code, int64_t unixSeconds);

// A fresh random secret of 160 bits, base32 (32 characters).
std::string newTotpSecret();

// "otpauth://totp/Issuer:account?secret=...&issuer=Issuer&algorithm=SHA1&digits=6&period=30".
std::string otpauthUri(std::string_view issuer, std::string_view account,
                       std::string_view base32Secret);

}  // namespace quorlin::devserver
