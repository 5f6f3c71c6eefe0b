#pragma once
// Unguessable texts for tokens and tickets.

#include <cstddef>
#include <string>

namespace quorlin::devserver {

// `bytes` random bytes from the system's generator, as lower-case hexadecimal.
std::string randomHex(size_t bytes);

}  // namespace quorlin::devserver
