#pragma once
// Unguessable tokens from the system's cryptographic random source, as lower-case hex.

#include <cstddef>
#include <string>

#include "platform/result.h"

namespace quorlin {

// `bytes` random bytes as 2 * `bytes` hex digits.
Result<std::string> randomToken(size_t bytes);

}  // namespace quorlin
