#include <windows.h>

#include <memory>
#include <optional>

#include "platform/command_line.h"
#include "platform/process.h"
#include "platform/win32_text.h"

namespace quorlin {
namespace {

Error startError(const std::string& program, const std::string& reason) {
    return Error("start " + program + ": " + reason);
}

// Closes a handle when it goes out of scope.
struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

bool hasPathSeparator(const std::wstring& name) {
    return name.find_first_of(L"\\/:") != std::wstring::npos;
}

bool hasExtension(const std::wstring& name) {
    size_t dot = name.rfind(L'.');
    return dot != std::wstring::npos && name.find_first_of(L"\\/", dot) == std::wstring::npos;
}

bool isFile(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Finds a bare program name in the folders of PATH only. CreateProcess's own search would
// look in the current folder first, where a planted net.exe or netsh.exe would be run.
std::optional<std::wstring> resolveProgram(const std::wstring& name) {
    std::wstring file = hasExtension(name) ? name : name + L".exe";
    if (hasPathSeparator(name))
        return isFile(file) ? std::optional(file) : std::nullopt;
    DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring path(size, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
    size_t begin = 0;
    while (begin < path.size()) {
        size_t end = path.find(L';', begin);
        if (end == std::wstring::npos)
            end = path.size();
        std::wstring dir = path.substr(begin, end - begin);
        begin = end + 1;
        if (dir.empty())
            continue;
        if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') {
            dir = dir.substr(1, dir.size() - 2);
        }
        std::wstring candidate = dir + (dir.back() == L'\\' ? L"" : L"\\") + file;
        if (isFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Program and command line for CreateProcessW, or the reason there are none.
struct Launch {
    std::wstring program;
    std::wstring commandLine;
};

Result<Launch> prepare(const std::vector<std::string>& argv) {
    if (argv.empty())
        return Error("start: empty command");
    auto line = windowsCommandLine(argv);
    if (!line)
        return startError(argv[0], line.error().message);
    auto program = resolveProgram(toWide(argv[0]));
    if (!program)
        return startError(argv[0], windowsErrorText(ERROR_FILE_NOT_FOUND));
    return Launch{*program, toWide(*line)};
}

UniqueHandle openNullDevice(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return UniqueHandle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    OPEN_EXISTING, 0, nullptr));
}

std::string readAll(HANDLE pipe) {
    std::string out;
    char buf[4096];
    DWORD n = 0;
    // Ends when every writer has closed its end (ERROR_BROKEN_PIPE) or on any other failure.
    while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0)
        out.append(buf, n);
    return out;
}

// The child's standard handles, inherited by the child and by nothing else: they are passed
// in the attribute list of this one CreateProcessW call, so a process that another thread
// starts at the same moment cannot pick them up.
class ChildHandles {
  public:
    bool init(HANDLE input, HANDLE output) {
        handles_[0] = input;
        handles_[1] = output;
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_ = std::make_unique<char[]>(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
        if (!InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
            list_ = nullptr;
            return false;
        }
        // The same handle may not be listed twice.
        SIZE_T count = input == output ? 1 : 2;
        return UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_,
                                         count * sizeof(HANDLE), nullptr, nullptr);
    }
    ~ChildHandles() {
        if (list_ != nullptr)
            DeleteProcThreadAttributeList(list_);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

  private:
    HANDLE handles_[2] = {};
    std::unique_ptr<char[]> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

Result<PROCESS_INFORMATION> createChild(Launch& launch, const std::string& name, HANDLE input,
                                        HANDLE output) {
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = output;
    ChildHandles handles;
    if (!handles.init(input, output))
        return startError(name, windowsErrorText(GetLastError()));
    startup.lpAttributeList = handles.list();

    PROCESS_INFORMATION info{};
    DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
    if (!CreateProcessW(launch.program.c_str(), launch.commandLine.data(), nullptr, nullptr, TRUE,
                        flags, nullptr, nullptr, &startup.StartupInfo, &info)) {
        return startError(name, windowsErrorText(GetLastError()));
    }
    return info;
}

class WindowsProcessRunner final : public ProcessRunner {
  public:
    Result<ProcessOutcome> run(const std::vector<std::string>& argv, bool captureOutput) override {
        auto launch = prepare(argv);
        if (!launch)
            return launch.error();
        UniqueHandle input = openNullDevice(GENERIC_READ);
        UniqueHandle reader;
        UniqueHandle writer;
        if (captureOutput) {
            HANDLE readEnd = nullptr;
            HANDLE writeEnd = nullptr;
            // Both ends start non-inheritable; only the write end is ever handed to the child.
            SECURITY_ATTRIBUTES own{sizeof own, nullptr, FALSE};
            if (!CreatePipe(&readEnd, &writeEnd, &own, 0)) {
                return startError(argv[0], windowsErrorText(GetLastError()));
            }
            reader.reset(readEnd);
            writer.reset(writeEnd);
            if (!SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
                return startError(argv[0], windowsErrorText(GetLastError()));
            }
        } else {
            writer = openNullDevice(GENERIC_WRITE);
        }
        if (input.get() == INVALID_HANDLE_VALUE || writer.get() == INVALID_HANDLE_VALUE) {
            return startError(argv[0], windowsErrorText(GetLastError()));
        }

        auto child = createChild(*launch, argv[0], input.get(), writer.get());
        // The child holds its own copies now; ours must go, or the pipe never reports its end.
        writer.reset();
        input.reset();
        if (!child)
            return child.error();
        UniqueHandle process(child->hProcess);
        CloseHandle(child->hThread);

        ProcessOutcome outcome;
        if (captureOutput)
            outcome.output = readAll(reader.get());
        WaitForSingleObject(process.get(), INFINITE);
        DWORD code = 0;
        outcome.exitCode = GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : -1;
        return outcome;
    }

    Result<void> start(const std::vector<std::string>& argv) override {
        auto launch = prepare(argv);
        if (!launch)
            return launch.error();
        UniqueHandle input = openNullDevice(GENERIC_READ);
        UniqueHandle output = openNullDevice(GENERIC_WRITE);
        if (input.get() == INVALID_HANDLE_VALUE || output.get() == INVALID_HANDLE_VALUE) {
            return startError(argv[0], windowsErrorText(GetLastError()));
        }
        auto child = createChild(*launch, argv[0], input.get(), output.get());
        if (!child)
            return child.error();
        // Nothing waits for the child; Windows keeps no zombie once both handles are closed.
        CloseHandle(child->hThread);
        CloseHandle(child->hProcess);
        return {};
    }
};

}  // namespace

ProcessRunner& systemProcessRunner() {
    static WindowsProcessRunner runner;
    return runner;
}

}  // namespace quorlin
