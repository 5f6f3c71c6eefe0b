#include <winsock2.h>

#include "platform/win32_text.h"
#include "shell/exclusive_port.h"

namespace quorlin {

Result<void> makePortExclusive(uintptr_t socket) {
    BOOL on = TRUE;
    if (setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof on) != 0)
        return Error("cannot bind the port exclusively: " +
                     windowsErrorText(static_cast<DWORD>(WSAGetLastError())));
    return {};
}

}  // namespace quorlin
