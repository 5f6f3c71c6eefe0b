#pragma once
// Who may open the service's pipe, and who must own it, on Windows.

#include <windows.h>

#include <string>

#include "platform/result.h"

namespace quorlin::service {

// Owner SYSTEM; full access for SYSTEM and Administrators; read and write for interactive
// users, without FILE_CREATE_PIPE_INSTANCE (so no user can put up a pipe of that name).
// Network logons get nothing (and PIPE_REJECT_REMOTE_CLIENTS refuses them anyway).
std::wstring pipeSecurityText();
// The rights of an interactive user on the pipe, as the text above grants them.
DWORD interactiveUserPipeRights();

// Whether the pipe behind this handle is owned by LocalSystem. The window checks this before
// it sends a byte, so a pipe put up by someone else is never spoken to.
Result<bool> pipeOwnedBySystem(HANDLE pipe);

}  // namespace quorlin::service
