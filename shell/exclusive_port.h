#pragma once
// A listening socket that no other program can bind over: on Windows, where a socket of
// another user can otherwise take over a port with SO_REUSEADDR, SO_EXCLUSIVEADDRUSE; on Linux
// a bound port is already exclusive unless both sides ask to share it.

#include <cstdint>

#include "platform/result.h"

namespace quorlin {

// `socket` is open and not yet bound (a SOCKET on Windows, a file descriptor on Linux).
Result<void> makePortExclusive(uintptr_t socket);

}  // namespace quorlin
