/*
 * Tells whether a URL starts with an HTTP scheme, in any letter case.
 */
#include <cctype>

#include "platform/http.h"

namespace quorlin {
namespace {

bool startsWithLetters(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

}  // namespace

bool isHttpURL(std::string_view url) {
    return startsWithLetters(url, "http://") || startsWithLetters(url, "https://");
}

}  // namespace quorlin
