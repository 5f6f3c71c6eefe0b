#include "service/pipe_security_windows.h"

#include <aclapi.h>
#include <sddl.h>

#include "platform/win32_text.h"

namespace quorlin::service {

DWORD interactiveUserPipeRights() {
    // FILE_GENERIC_WRITE holds FILE_APPEND_DATA, which on a pipe is FILE_CREATE_PIPE_INSTANCE.
    return FILE_GENERIC_READ |
           (FILE_GENERIC_WRITE & ~static_cast<DWORD>(FILE_CREATE_PIPE_INSTANCE));
}

std::wstring pipeSecurityText() {
    wchar_t rights[16];
    swprintf(rights, 16, L"0x%lx", static_cast<unsigned long>(interactiveUserPipeRights()));
    return std::wstring(L"O:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;") + rights + L";;;IU)";
}

Result<bool> pipeOwnedBySystem(HANDLE pipe) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD code = GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                 nullptr, nullptr, nullptr, &descriptor);
    if (code != ERROR_SUCCESS)
        return Error("read the pipe's owner: " + windowsErrorText(code));
    BYTE system[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof system;
    bool isSystem = CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size) &&
                    owner != nullptr && EqualSid(owner, system);
    LocalFree(descriptor);
    return isSystem;
}

}  // namespace quorlin::service
