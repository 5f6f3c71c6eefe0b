#pragma once
// Per-user protection of small secrets at rest. Protected bytes can be turned back into the
// secret only by the same user on the same machine (Windows: DPAPI in the user's scope;
// Linux: AES-256-GCM under a random key in a file only the user can read).

#include <memory>
#include <string>

#include "platform/result.h"

namespace quorlin {

class SecretProtector {
  public:
    virtual ~SecretProtector() = default;
    // Opaque protected bytes for `plain`.
    virtual Result<std::string> protect(const std::string& plain) = 0;
    // The secret back; an error when the bytes are damaged or belong to another user or key.
    virtual Result<std::string> unprotect(const std::string& sealed) = 0;
};

// The current user's protector; lives as long as the process.
SecretProtector& userSecretProtector();

#if defined(__linux__)
// A protector whose key lives in `keyFile` (created 0600 on first use). Tests point it at a
// folder of their own.
std::unique_ptr<SecretProtector> makeKeyFileProtector(std::string keyFile);
#endif

}  // namespace quorlin
