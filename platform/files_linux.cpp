/*
 * Reads files whole and replaces them by way of temporaries, with Linux system calls. A write has
 * two stages: a randomly named temporary is filled, given its mode and flushed, then a commit
 * renames it over the target. In between, StagedFile owns the temporary, and a non-empty temp_
 * means there is still a file to remove.
 */
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace quorlin {
namespace {

// `code` defaults to errno at the moment of the call; pass it when other calls have run since the
// failure.
Error fileError(const std::string& what, const std::string& path, int code = errno) {
    return Error(what + " " + path + ": " + std::strerror(code));
}

// A write may take fewer bytes than asked: if 4 of 10 go out, the next call starts at offset 4
// with 6 left. On failure errno is left for the caller.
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

// A name beside `path` that nobody can guess ahead, so nobody can plant anything there.
Result<std::string> temporaryNameFor(const std::string& path) {
    unsigned char bytes[12];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return fileError("name a temporary for", path);
    static const char kHex[] = "0123456789abcdef";
    // The temporary shares the target's folder because rename cannot cross file systems. The 12
    // bytes become 24 hex digits.
    std::string name = path + ".tmp-";
    for (unsigned char b : bytes) {
        name += kHex[b >> 4];
        name += kHex[b & 0x0f];
    }
    return name;
}

// Reads until end of file instead of trusting the size from fstat, which is 0 for files under
// /proc.
Result<std::string> readAll(int fd, const std::string& path) {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            return out;
        } else if (errno != EINTR) {
            return fileError("read", path);
        }
    }
}

}  // namespace

Result<std::string> readWholeFile(const std::string& path) {
    // Non-blocking, so that opening a pipe without a writer returns at once and is refused.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fileError("open", path);
    struct stat info {};
    Result<std::string> out = Error();
    if (fstat(fd, &info) != 0)
        out = fileError("stat", path);
    else if (!S_ISREG(info.st_mode))
        out = Error("open " + path + ": not a regular file");
    else
        out = readAll(fd, path);
    close(fd);
    return out;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : temp_(std::move(other.temp_)), target_(std::move(other.target_)) {
    // A moved-from string may keep its text, and then both objects would remove the same
    // temporary.
    other.temp_.clear();
}

StagedFile::~StagedFile() {
    if (!temp_.empty())
        unlink(temp_.c_str());
}

Result<void> StagedFile::commit() {
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
        // The error is built before unlink, which may change errno.
        Error err = fileError("replace", target_);
        unlink(temp_.c_str());
        temp_.clear();
        return err;
    }
    temp_.clear();
    return {};
}

Result<StagedFile> stageFile(const std::string& path, const std::string& content, mode_t mode) {
    auto temp = temporaryNameFor(path);
    if (!temp)
        return temp.error();
    int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fileError("create a temporary for", path);
    // Made only after the exclusive open succeeded, so its destructor cannot remove a file that
    // someone else created.
    StagedFile staged(*temp, path);  // removes the temporary on every failure below
    // fchmod sets `mode` exactly, as the umask does not apply to it; until then the file is 0600.
    // The flush comes before any rename, so that the new name does not reach the disk ahead of the
    // content.
    bool ok = writeAll(fd, content) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    // Saved now because close may overwrite errno; the first failure is the one reported.
    int code = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (!ok)
        return fileError("write", path, code);
    return staged;
}

Result<void> replaceFileAtomically(const std::string& path, const std::string& content,
                                   mode_t mode) {
    auto staged = stageFile(path, content, mode);
    if (!staged)
        return staged.error();
    return staged->commit();
}

Result<void> writeWholeFile(const std::string& path, const std::string& content, mode_t mode) {
    return replaceFileAtomically(path, content, mode);
}

// Any lstat failure counts as absent, also a folder that may not be searched.
bool entryExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

Result<bool> moveAsideUnlessTaken(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the flag: a link fails just as well when `to` exists.
        if (link(from.c_str(), to.c_str()) == 0) {
            unlink(from.c_str());
            return true;
        }
    }
    // errno comes from renameat2, or from link if the fallback ran; both report a taken name as
    // EEXIST.
    if (errno == EEXIST)
        return false;
    return fileError("move " + from + " to", to);
}

}  // namespace quorlin
