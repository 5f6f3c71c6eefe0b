#pragma once
// The window's page lives at quorlin://app/ and nowhere else. These rules decide what the web
// view does with a URL: only the app's own pages load and may talk to App; a web address that
// the page opens in a new window goes to the system's browser; everything else is refused.

#include <string_view>

namespace quorlin {

inline constexpr std::string_view kAppPagePrefix = "quorlin://app/";

// Whether `uri` is a page of the app's own origin. The web view gives URIs in normal form
// (lower-case scheme and host), so anything that does not start exactly so is foreign, as are
// look-alikes such as "quorlin://app.example/" or "quorlin://app@example/".
inline bool isAppPage(std::string_view uri) {
    return uri.substr(0, kAppPagePrefix.size()) == kAppPagePrefix;
}

// Whether a link the page opens in a new window may be handed to the system's browser: plain
// web addresses only, never files or other schemes a handler might run.
inline bool opensInBrowser(std::string_view uri) {
    // The scheme, in any letter case, and at least something after it.
    auto startsWith = [&](std::string_view prefix) {
        if (uri.size() <= prefix.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i) {
            char c = uri[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

}  // namespace quorlin
