#include "tests/support/read_only_folder.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

namespace quorlin::test {
namespace {

struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

Capabilities currentCapabilities() {
    Capabilities caps;
    if (syscall(SYS_capget, &caps.header, caps.data) != 0)
        throw std::runtime_error("capget failed");
    return caps;
}

// Raises or lowers CAP_DAC_OVERRIDE in this thread's effective set; false when it was not
// effective to begin with (nothing to lower).
bool setDacOverride(bool effective) {
    Capabilities caps = currentCapabilities();
    const unsigned bit = 1u << CAP_DAC_OVERRIDE;  // in the first of the two words
    bool was = (caps.data[0].effective & bit) != 0;
    if (effective)
        caps.data[0].effective |= bit;
    else
        caps.data[0].effective &= ~bit;
    caps.header.pid = 0;
    if (syscall(SYS_capset, &caps.header, caps.data) != 0)
        throw std::runtime_error("capset failed");
    return was;
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(std::string path) : path_(std::move(path)) {
    struct stat info {};
    if (stat(path_.c_str(), &info) != 0)
        throw std::runtime_error("no folder " + path_);
    mode_ = info.st_mode & 07777;
    if (chmod(path_.c_str(), mode_ & ~0222u) != 0)
        throw std::runtime_error("chmod failed for " + path_);
    loweredOverride_ = setDacOverride(false);
}

ReadOnlyFolder::~ReadOnlyFolder() {
    try {
        if (loweredOverride_)
            setDacOverride(true);
    } catch (const std::exception&) {
        // the capability stays lowered for this thread; the folder gets its mode back below
    }
    chmod(path_.c_str(), mode_);
}

}  // namespace quorlin::test
