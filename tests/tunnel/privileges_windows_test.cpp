#include <windows.h>

#include <gtest/gtest.h>

#include "platform/privileges.h"

namespace quorlin {
namespace {

bool tokenIsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    bool ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return ok && elevation.TokenIsElevated != 0;
}

// `net session` succeeds exactly for an elevated process, which the token states directly.
TEST(WindowsPrivileges, AdministratorTestAgreesWithTheTokensElevation) {
    EXPECT_EQ(CheckAdminPrivileges(), tokenIsElevated());
}

}  // namespace
}  // namespace quorlin
