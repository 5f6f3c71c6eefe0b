// Feeds profile files (any bytes: other formats, binary, broken UTF-8) to the profile parser
// and encodes the record the way it crosses to the page.

#include "app/profile_format.h"
#include "fuzz/fuzz_support.h"

using namespace quorlin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ProfileInfo profile = profileFromText("/profiles/fuzz.quorlin", fuzz::textOf(data, size));
    fuzz::require(profile.id == "fuzz.quorlin" && profile.fileName == profile.id,
                  "the record is named after its file");
    fuzz::require(!profile.companyName.empty(), "the company name falls back to the file's stem");
    fuzz::require(!profile.isActive, "the parser never marks a profile active");
    // The bridge replaces bytes that are not UTF-8 when it encodes a reply.
    (void)encodeResult(profile).dump(-1, ' ', false, Json::error_handler_t::replace);
    return 0;
}
