#pragma once
// The built page, embedded in the executable at build time and served as the page's root.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorlin {

struct EmbeddedAsset {
    const char* path;  // from the page root, with a leading "/", for example "/assets/index.js"
    const unsigned char* data;
    size_t size;
};

const std::vector<EmbeddedAsset>& embeddedPageAssets();

struct PageFile {
    std::string_view body;
    std::string contentType;
};

// Looks up a request path ("/" is "/index.html"; any query or fragment is ignored).
std::optional<PageFile> findPageFile(const std::vector<EmbeddedAsset>& assets,
                                     std::string_view requestPath);

std::string contentTypeFor(std::string_view path);

}  // namespace quorlin
