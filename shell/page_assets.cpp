/*
 * Finds an embedded file for a request path by exact, case-sensitive comparison and pairs its
 * bytes with a content type chosen from the path's ending.
 */
#include "shell/page_assets.h"

namespace quorlin {

std::string contentTypeFor(std::string_view path) {
    auto endsWith = [&](std::string_view suffix) {
        // The size check comes first because the subtraction would wrap round for a path shorter
        // than the suffix.
        return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
    };
    if (endsWith(".html"))
        return "text/html; charset=utf-8";
    if (endsWith(".js") || endsWith(".mjs"))
        return "text/javascript; charset=utf-8";
    if (endsWith(".css"))
        return "text/css; charset=utf-8";
    if (endsWith(".svg"))
        return "image/svg+xml";
    if (endsWith(".png"))
        return "image/png";
    if (endsWith(".ico"))
        return "image/x-icon";
    if (endsWith(".json"))
        return "application/json";
    if (endsWith(".woff2"))
        return "font/woff2";
    return "application/octet-stream";
}

std::optional<PageFile> findPageFile(const std::vector<EmbeddedAsset>& assets,
                                     std::string_view requestPath) {
    // Cut before the comparisons, so "/?x=1" becomes "/" and then "/index.html".
    auto cut = requestPath.find_first_of("?#");
    if (cut != std::string_view::npos)
        requestPath = requestPath.substr(0, cut);
    if (requestPath.empty() || requestPath == "/")
        requestPath = "/index.html";
    for (const auto& asset : assets) {
        if (requestPath == asset.path) {
            // The body is a view of the embedded bytes, not a copy.
            return PageFile{{reinterpret_cast<const char*>(asset.data), asset.size},
                            contentTypeFor(requestPath)};
        }
    }
    return std::nullopt;
}

}  // namespace quorlin
