/*
 * Turns a shared secret and a time into six-digit codes and checks typed codes against them.
 * newTotpSecret makes the secret as base32 text, otpauthUri wraps that text for an authenticator
 * app, and totpMatches decodes it to key bytes and compares the code with what totpCode gives for
 * the steps around the time. Nothing is kept between calls: the caller stores the secret and
 * supplies the time.
 */
#include "devserver/totp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdio>

namespace quorlin::devserver {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int base32Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    if (c >= '2' && c <= '7')
        return c - '2' + 26;
    return -1;
}

bool isSixDigits(std::string_view code) {
    if (code.size() != static_cast<size_t>(kTotpDigits))
        return false;
    for (char c : code) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Percent-encodes everything outside the unreserved characters, for the otpauth label and query.
std::string uriComponent(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            // Room for '%', two hex digits and the terminator. Text is encoded byte by byte, so a
            // UTF-8 "é" becomes "%C3%A9".
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace

std::string base32Encode(const std::vector<uint8_t>& bytes) {
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (uint8_t b : bytes) {
        buffer = (buffer << 8) | b;
        bits += 8;
        while (bits >= 5) {
            out.push_back(kAlphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    // Left-over bits are padded with zeros on the right. The byte 0x66 gives 01100 (M), then 110
    // padded to 11000 (Y): "MY".
    if (bits > 0)
        out.push_back(kAlphabet[(buffer << (5 - bits)) & 31]);
    return out;
}

std::optional<std::vector<uint8_t>> base32Decode(std::string_view text) {
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    std::vector<uint8_t> out;
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == ' ')
            continue;
        int v = base32Value(c);
        if (v < 0)
            return std::nullopt;
        buffer = (buffer << 5) | static_cast<uint32_t>(v);
        bits += 5;
        // Bits left at the end are dropped as padding: "MY" collects 10 bits, yields 0x66 and
        // leaves two. A single character yields no byte, which totpMatches rejects as an empty
        // key.
        if (bits >= 8) {
            out.push_back(static_cast<uint8_t>(buffer >> (bits - 8)));
            bits -= 8;
        }
    }
    return out;
}

std::string totpCode(const std::vector<uint8_t>& key, int64_t unixSeconds) {
    uint64_t counter = static_cast<uint64_t>(unixSeconds / kTotpStepSeconds);
    unsigned char message[8];
    for (int i = 7; i >= 0; --i) {
        message[i] = static_cast<unsigned char>(counter & 0xff);
        counter >>= 8;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLen = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), message, sizeof message, digest,
         &digestLen);
    // The low four bits of the last byte pick where to read, 0 to 15, so the four bytes end at
    // index 18 at most, within SHA-1's 20.
    int offset = digest[digestLen - 1] & 0x0f;
    uint32_t binary = (static_cast<uint32_t>(digest[offset] & 0x7f) << 24) |
                      (static_cast<uint32_t>(digest[offset + 1]) << 16) |
                      (static_cast<uint32_t>(digest[offset + 2]) << 8) |
                      static_cast<uint32_t>(digest[offset + 3]);
    char buf[16];
    // Leading zeros belong to the code: a remainder of 81804 becomes "081804".
    std::snprintf(buf, sizeof buf, "%06u", binary % 1000000u);
    return buf;
}

bool totpMatches(std::string_view base32Secret, std::string_view code, int64_t unixSeconds) {
    if (!isSixDigits(code))
        return false;
    auto key = base32Decode(base32Secret);
    if (!key || key->empty())
        return false;
    // At time 59 the loop tries 29, 59 and 89, which are counters 0, 1 and 2.
    bool matched = false;
    for (int step = -kTotpSkewSteps; step <= kTotpSkewSteps; ++step) {
        // Every candidate is computed so that the time taken says nothing about which one hit.
        matched |= totpCode(*key, unixSeconds + step * kTotpStepSeconds) == code;
    }
    return matched;
}

std::string newTotpSecret() {
    std::vector<uint8_t> bytes(20);
    RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
    return base32Encode(bytes);
}

std::string otpauthUri(std::string_view issuer, std::string_view account,
                       std::string_view base32Secret) {
    std::string issuerText = uriComponent(issuer);
    // The digits and period are written out here, so they must change together with kTotpDigits
    // and kTotpStepSeconds.
    return "otpauth://totp/" + issuerText + ":" + uriComponent(account) +
           "?secret=" + std::string(base32Secret) + "&issuer=" + issuerText +
           "&algorithm=SHA1&digits=6&period=30";
}

}  // namespace quorlin::devserver
