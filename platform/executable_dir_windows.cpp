#include <windows.h>

#include <filesystem>
#include <vector>

#include "platform/executable_dir.h"

namespace quorlin {

std::optional<std::string> executableDirectory() {
    // The path may be longer than MAX_PATH; the buffer grows until the name fits.
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::nullopt;
        if (length < path.size()) {
            // Narrow in the system's code page, as the placement joins it with narrow names;
            // a folder that code page cannot spell is treated as unknown.
            std::filesystem::path file(std::wstring(path.data(), length));
            try {
                return file.parent_path().string();
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
        if (path.size() >= 32768)
            return std::nullopt;
        path.resize(path.size() * 2);
    }
}

}  // namespace quorlin
