#include <windows.h>

#include "platform/win32_text.h"
#include "service/service_control_windows.h"

namespace quorlin::service {
namespace {

struct Handle {
    SC_HANDLE value;
    ~Handle() {
        if (value)
            CloseServiceHandle(value);
    }
};

std::wstring executablePath() {
    std::wstring path(32768, L'\0');
    DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(size);
    return path;
}

Error failure(const std::string& action) {
    return Error(action + ": " + windowsErrorText(GetLastError()));
}

// The service manager's thread state; one service per process.
std::function<void()> serveBody;
std::function<void()> stopBody;
SERVICE_STATUS_HANDLE statusHandle = nullptr;

void report(DWORD state) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, LPVOID, LPVOID) {
    if (code == SERVICE_CONTROL_STOP || code == SERVICE_CONTROL_SHUTDOWN) {
        report(SERVICE_STOP_PENDING);
        stopBody();
    }
    return NO_ERROR;
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
    statusHandle = RegisterServiceCtrlHandlerExW(kServiceName, control, nullptr);
    if (statusHandle == nullptr)
        return;
    report(SERVICE_RUNNING);
    serveBody();
    report(SERVICE_STOPPED);
}

}  // namespace

Result<void> installService(const std::wstring& arguments) {
    Handle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE)};
    if (!manager.value)
        return failure("open the service manager");
    std::wstring command = L"\"" + executablePath() + L"\" run" + arguments;
    Handle created{CreateServiceW(manager.value, kServiceName, L"Quorlin tunnel service",
                                  SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                  SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                  nullptr /* LocalSystem */, nullptr)};
    if (!created.value)
        return failure("create the service");
    if (!StartServiceW(created.value, 0, nullptr))
        return failure("start the service");
    return {};
}

Result<void> uninstallService() {
    Handle manager{OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)};
    if (!manager.value)
        return failure("open the service manager");
    Handle service{OpenServiceW(manager.value, kServiceName, SERVICE_STOP | DELETE)};
    if (!service.value)
        return failure("open the service");
    SERVICE_STATUS status{};
    ControlService(service.value, SERVICE_CONTROL_STOP, &status);  // not running is fine
    if (!DeleteService(service.value))
        return failure("delete the service");
    return {};
}

bool runUnderServiceManager(std::function<void()> serve, std::function<void()> stop) {
    serveBody = std::move(serve);
    stopBody = std::move(stop);
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(kServiceName), serviceMain},
                                    {nullptr, nullptr}};
    if (StartServiceCtrlDispatcherW(table))
        return true;
    return GetLastError() != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT;
}

}  // namespace quorlin::service
