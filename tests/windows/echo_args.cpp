// A child for the process-runner tests. Writes the number of its arguments and then each
// argument as the Windows runtime read it back, as UTF-8 on lines of their own, followed by
// one line on standard error. An argument "exit=N" sets the exit status; "file=PATH" sends
// the lines to that file instead (for children nobody waits for).
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

void writeAll(HANDLE handle, const std::string& text) {
    DWORD written = 0;
    WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::string out = std::to_string(argc - 1) + "\n";
    int status = 0;
    const wchar_t* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string text = utf8(argv[i]);
        if (text.rfind("exit=", 0) == 0)
            status = std::atoi(text.c_str() + 5);
        if (wcsncmp(argv[i], L"file=", 5) == 0)
            file = argv[i] + 5;
        out += text + "\n";
    }
    if (file != nullptr) {
        // Written under another name and renamed, so a reader never sees half the lines.
        std::wstring temp = std::wstring(file) + L".part";
        HANDLE handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return 100;
        writeAll(handle, out);
        CloseHandle(handle);
        return MoveFileExW(temp.c_str(), file, MOVEFILE_REPLACE_EXISTING) ? status : 101;
    }
    // Raw handle writes: no text-mode translation of line ends.
    writeAll(GetStdHandle(STD_OUTPUT_HANDLE), out);
    writeAll(GetStdHandle(STD_ERROR_HANDLE), "to stderr\n");
    return status;
}
