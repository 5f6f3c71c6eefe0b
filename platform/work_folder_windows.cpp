#include <windows.h>
// after windows.h
#include <shlobj.h>

#include <string>
#include <system_error>

#include "platform/executable_dir.h"
#include "platform/work_folder.h"

namespace quorlin {
namespace {

std::filesystem::path localAppData() {
    PWSTR path = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &path)))
        folder = path;
    CoTaskMemFree(path);
    return folder;
}

// The program's folder, as executableDirectory() spells it in the system's code page; a folder
// that code page cannot spell stays unknown, and the client stays where it was started.
std::optional<std::filesystem::path> programFolder() {
    auto folder = executableDirectory();
    if (!folder)
        return std::nullopt;
    return std::filesystem::path(*folder);
}

}  // namespace

bool canCreateFileIn(const std::filesystem::path& folder) {
    std::wstring probe =
        (folder / L".quorlin-write-probe").wstring() + std::to_wstring(GetCurrentProcessId());
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

std::optional<std::filesystem::path> settleWorkFolder() {
    std::error_code error;
    std::filesystem::path current = std::filesystem::current_path(error);
    if (error)
        return std::nullopt;
    std::filesystem::path user = localAppData();
    auto target = workFolderToMoveTo(current, programFolder(), canCreateFileIn,
                                     user.empty() ? user : user / L"Quorlin");
    if (!target)
        return std::nullopt;
    std::filesystem::create_directories(*target, error);
    std::filesystem::current_path(*target, error);
    if (error)
        return std::nullopt;
    return target;
}

}  // namespace quorlin
