#include "devserver/query.h"

#include <boost/url/parse.hpp>
#include <boost/url/src.hpp>  // Boost.URL is used header-only; this is its one translation unit

namespace quorlin::devserver {

std::optional<Target> parseTarget(std::string_view target) {
    auto url = boost::urls::parse_origin_form(target);
    if (!url)
        return std::nullopt;
    Target out;
    // A base URL stored with a trailing "/" makes the client send "//api/...": runs of slashes
    // read as one.
    for (char c : std::string(url->path())) {
        if (c == '/' && !out.path.empty() && out.path.back() == '/')
            continue;
        out.path.push_back(c);
    }
    for (const auto& param : url->params()) {
        out.query.try_emplace(std::string(param.key), std::string(param.value));
    }
    return out;
}

}  // namespace quorlin::devserver
