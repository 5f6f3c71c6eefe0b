#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace quorlin {
namespace {

Error fileError(const std::string& what, const std::string& path) {
    return Error(what + " " + path + ": " + std::strerror(errno));
}

bool writeAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

Result<std::string> readWholeFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fileError("open", path);
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            Error err = fileError("read", path);
            close(fd);
            return err;
        }
    }
    close(fd);
    return out;
}

Result<void> writeWholeFile(const std::string& path, const std::string& content, mode_t mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return fileError("create", path);
    bool ok = writeAll(fd, content) && fchmod(fd, mode) == 0;
    Error err = ok ? Error() : fileError("write", path);
    close(fd);
    if (!ok)
        return err;
    return {};
}

Result<void> replaceFileAtomically(const std::string& path, const std::string& content,
                                   mode_t mode) {
    static std::atomic<unsigned> counter{0};
    std::string temp =
        path + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0)
        return fileError("create", temp);
    bool ok = writeAll(fd, content) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    Error err = ok ? Error() : fileError("write", temp);
    close(fd);
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = fileError("rename", temp);
    }
    if (!ok) {
        unlink(temp.c_str());
        return err;
    }
    return {};
}

}  // namespace quorlin
