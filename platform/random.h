#pragma once
// Unpredictable bytes from the operating system's cryptographically secure generator, for
// values another party must not guess (for example WebSocket masking keys).

#include <cstdint>
#include <span>

namespace quorlin {

// Fills `out` whole. A system without a secure generator ends the process: handing out
// guessable bytes in its place would be worse.
void fillRandom(std::span<uint8_t> out);

}  // namespace quorlin
