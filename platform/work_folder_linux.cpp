#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/work_folder.h"

namespace quorlin {

bool canCreateFileIn(const std::filesystem::path& folder) {
    std::string probe = (folder / ".quorlin-write-probe-XXXXXX").string();
    int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

std::optional<std::filesystem::path> settleWorkFolder() {
    return std::nullopt;
}

}  // namespace quorlin
