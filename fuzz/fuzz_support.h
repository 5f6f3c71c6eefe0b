#pragma once
// What several fuzz targets share: a check that turns a broken promise into a finding, a
// scratch folder for targets that must go through files, and a secret protector that needs no
// key file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/data_protection.h"
#include "platform/result.h"

namespace quorlin::fuzz {

// A promise of the code under test that the input broke: reported and aborted, so libFuzzer
// records the input as a crash.
inline void require(bool holds, const char* promise) {
    if (holds)
        return;
    std::fprintf(stderr, "fuzz: broken promise: %s\n", promise);
    std::abort();
}

inline std::string_view textOf(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Drops the client's diagnostic lines: at thousands of inputs a second they would only bury
// libFuzzer's own output.
void dropLogLines();

// A folder of this process in the system's temporary folder (/dev/shm where it exists),
// removed when the process exits normally.
const std::string& scratchDir();

// Reversible without a key: "sealed:" followed by the secret. Anything else does not unseal.
class PlainSecretProtector final : public SecretProtector {
  public:
    Result<std::string> protect(const std::string& plain) override { return "sealed:" + plain; }
    Result<std::string> unprotect(const std::string& sealed) override {
        if (sealed.rfind("sealed:", 0) != 0)
            return Error("not sealed here");
        return sealed.substr(7);
    }
};

}  // namespace quorlin::fuzz
