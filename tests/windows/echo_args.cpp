// Writes the number of arguments it was given and then each argument as read back by the
// Windows runtime, as UTF-8 on lines of their own; exits with the status named by an
// argument "exit=N".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
    std::string out = std::to_string(argc - 1) + "\n";
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text.data(), size, nullptr, nullptr);
        if (text.rfind("exit=", 0) == 0)
            status = std::atoi(text.c_str() + 5);
        out += text + "\n";
    }
    // Raw handle writes: no text-mode translation of line ends.
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written,
              nullptr);
    const char err[] = "to stderr\n";
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), err, sizeof err - 1, &written, nullptr);
    return status;
}
