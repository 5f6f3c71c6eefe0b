#include "shell/exclusive_port.h"

namespace quorlin {

Result<void> makePortExclusive(uintptr_t /*socket*/) {
    // Nothing to do: without SO_REUSEPORT on both sockets, a bound port cannot be shared.
    return {};
}

}  // namespace quorlin
