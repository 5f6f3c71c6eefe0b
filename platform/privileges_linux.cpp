/*
 * Accepts an effective user of root at once, and otherwise looks for one capability bit in the
 * status text the kernel gives for this process.
 */
#include <unistd.h>

#include <sstream>

#include "platform/files.h"
#include "platform/privileges.h"

namespace quorlin {

namespace {
constexpr int kCapNetAdmin = 12;
}

bool hasNetAdminCapability(const std::string& procStatus) {
    std::istringstream lines(procStatus);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("CapEff:", 0) != 0)
            continue;
        try {
            // The mask is hexadecimal after the seven-character label. With only bit 12 set, 1000
            // shifts down to 1.
            unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> kCapNetAdmin) & 1ULL;
        } catch (...) {
            return false;
        }
    }
    return false;
}

bool CheckAdminPrivileges() {
    if (geteuid() == 0)
        return true;
    auto status = readWholeFile("/proc/self/status");
    return status && hasNetAdminCapability(*status);
}

}  // namespace quorlin
