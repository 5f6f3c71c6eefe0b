#pragma once
// Whether this process may create virtual adapters and change routes.

#include <string>

namespace quorlin {

// Windows: the process is elevated (`net session` succeeds). Linux: the effective user is root
// or the process holds CAP_NET_ADMIN in its effective set.
bool CheckAdminPrivileges();

// Linux: reads the effective capability mask from the text of /proc/self/status.
bool hasNetAdminCapability(const std::string& procStatus);

}  // namespace quorlin
