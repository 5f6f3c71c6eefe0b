#include <windows.h>

#include <algorithm>
#include <atomic>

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

HANDLE createForWriting(const std::string& path, DWORD disposition) {
    return CreateFileW(toWide(path).c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Writes in pieces that fit a DWORD.
bool writeAll(HANDLE file, const std::string& content) {
    constexpr size_t kChunk = 1 << 20;
    size_t done = 0;
    while (done < content.size()) {
        DWORD piece = static_cast<DWORD>(std::min(kChunk, content.size() - done));
        DWORD written = 0;
        if (!WriteFile(file, content.data() + done, piece, &written, nullptr))
            return false;
        done += written;
    }
    return true;
}

}  // namespace

Result<std::string> readWholeFile(const std::string& path) {
    FileHandle file(CreateFileW(toWide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return fileError("open", path, GetLastError());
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

Result<void> writeWholeFile(const std::string& path, const std::string& content, mode_t) {
    FileHandle file(createForWriting(path, CREATE_ALWAYS));
    if (!file.valid())
        return fileError("create", path, GetLastError());
    if (!writeAll(file.handle, content))
        return fileError("write", path, GetLastError());
    return {};
}

Result<void> replaceFileAtomically(const std::string& path, const std::string& content, mode_t) {
    static std::atomic<unsigned> counter{0};
    std::string temp = path + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(counter.fetch_add(1));
    std::wstring wideTemp = toWide(temp);
    {
        FileHandle file(createForWriting(temp, CREATE_NEW));
        if (!file.valid())
            return fileError("create", temp, GetLastError());
        if (!writeAll(file.handle, content) || !FlushFileBuffers(file.handle)) {
            DWORD code = GetLastError();
            CloseHandle(file.handle);
            file.handle = INVALID_HANDLE_VALUE;
            DeleteFileW(wideTemp.c_str());
            return fileError("write", temp, code);
        }
    }
    if (!MoveFileExW(wideTemp.c_str(), toWide(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DWORD code = GetLastError();
        DeleteFileW(wideTemp.c_str());
        return fileError("rename", temp, code);
    }
    return {};
}

}  // namespace quorlin
