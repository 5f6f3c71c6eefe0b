// The host of an absolute URL, read with Boost.URL (libcurl's parser serves on Linux).

// GCC 12 reports a false -Wrestrict inside Boost.URL's compiled sources.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include <boost/url/parse.hpp>
#include <boost/url/src.hpp>
#pragma GCC diagnostic pop

#include "platform/http.h"

namespace quorlin {

std::optional<std::string> urlHostAndPort(const std::string& url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed || !parsed->has_authority())
        return std::nullopt;
    std::string host(parsed->encoded_host_address());
    if (host.empty())
        return std::nullopt;
    if (parsed->host_type() == boost::urls::host_type::ipv6)
        host = "[" + host + "]";
    if (parsed->has_port())
        host += ":" + std::string(parsed->port());
    return host;
}

}  // namespace quorlin
