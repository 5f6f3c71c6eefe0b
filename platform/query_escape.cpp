/*
 * Percent-encodes text byte by byte, so a multi-byte UTF-8 character becomes several escapes.
 */
#include "platform/query_escape.h"

namespace quorlin {
namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

}  // namespace

std::string escapeQueryComponent(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Three is the longest output for one byte, so appending never reallocates.
    out.reserve(text.size() * 3);
    // Unsigned bytes keep both digit indexes within 0 to 15: 0xE9 gives 14 and 9, "%E9".
    for (unsigned char c : text) {
        if (isUnreserved(c)) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0xF]);
        }
    }
    return out;
}

}  // namespace quorlin
