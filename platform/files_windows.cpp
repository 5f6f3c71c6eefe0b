// rand_s, the system's random source, is declared only with this before the C library headers.
#define _CRT_RAND_S
#include <stdlib.h>
#include <windows.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/win32_text.h"

namespace quorlin {
namespace {

// Windows files carry no POSIX mode: a new file takes the permissions of its folder, which
// for the working directory and the user's folders is what the mode asks for.

Error fileError(const std::string& what, const std::string& path, DWORD code) {
    return Error(what + " " + path + ": " + windowsErrorText(code));
}

struct FileHandle {
    HANDLE handle;
    explicit FileHandle(HANDLE h) : handle(h) {}
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool valid() const { return handle != INVALID_HANDLE_VALUE; }
};

// Writes in pieces that fit a DWORD; a write that makes no progress is a failure.
bool writeAll(HANDLE file, const std::string& content) {
    constexpr size_t kChunk = 1 << 20;
    size_t done = 0;
    while (done < content.size()) {
        DWORD piece = static_cast<DWORD>(std::min(kChunk, content.size() - done));
        DWORD written = 0;
        if (!WriteFile(file, content.data() + done, piece, &written, nullptr))
            return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += written;
    }
    return true;
}

// A name beside `path` that nobody can guess ahead.
Result<std::string> temporaryNameFor(const std::string& path) {
    std::string name = path + ".tmp-";
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 3; ++i) {
        unsigned int value = 0;
        if (rand_s(&value) != 0)
            return Error("name a temporary for " + path + ": no random numbers");
        for (int shift = 28; shift >= 0; shift -= 4)
            name += kHex[(value >> shift) & 0x0f];
    }
    return name;
}

}  // namespace

Result<std::string> readWholeFile(const std::string& path) {
    FileHandle file(CreateFileW(toWide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return fileError("open", path, GetLastError());
    // Pipes and devices open under a path too; reading one could wait forever.
    if (GetFileType(file.handle) != FILE_TYPE_DISK)
        return Error("open " + path + ": not a regular file");
    std::string out;
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.handle, buf, sizeof buf, &n, nullptr)) {
            return fileError("read", path, GetLastError());
        }
        if (n == 0)
            break;
        out.append(buf, n);
    }
    return out;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : temp_(std::move(other.temp_)), target_(std::move(other.target_)) {
    other.temp_.clear();
}

StagedFile::~StagedFile() {
    if (!temp_.empty())
        DeleteFileW(toWide(temp_).c_str());
}

Result<void> StagedFile::commit() {
    std::wstring wideTemp = toWide(temp_);
    if (!MoveFileExW(wideTemp.c_str(), toWide(target_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DWORD code = GetLastError();
        DeleteFileW(wideTemp.c_str());
        temp_.clear();
        return fileError("replace", target_, code);
    }
    temp_.clear();
    return {};
}

Result<StagedFile> stageFile(const std::string& path, const std::string& content, mode_t) {
    auto temp = temporaryNameFor(path);
    if (!temp)
        return temp.error();
    DWORD failure = ERROR_SUCCESS;
    {
        FileHandle file(CreateFileW(toWide(*temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid())
            return fileError("create a temporary for", path, GetLastError());
        if (!writeAll(file.handle, content) || !FlushFileBuffers(file.handle))
            failure = GetLastError();
    }  // closed here, so that a failed temporary can be deleted
    StagedFile staged(*temp, path);
    if (failure != ERROR_SUCCESS)
        return fileError("write", path, failure);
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

bool entryExists(const std::string& path) {
    return GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<bool> moveAsideUnlessTaken(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    if (MoveFileExW(toWide(from).c_str(), toWide(to).c_str(), 0))
        return true;
    DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return false;
    return fileError("move " + from + " to", to, code);
}

}  // namespace quorlin
