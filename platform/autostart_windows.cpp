// The Run value under the current user's key.

#include <windows.h>

#include <string>

#include "platform/autostart.h"
#include "platform/win32_text.h"

namespace quorlin {
namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kRunValueName = L"Quorlin";

Error registryError(const std::string& action, LONG status) {
    return Error(action + " HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run: " +
                 windowsErrorText(static_cast<DWORD>(status)));
}

class RunValueAutostart final : public Autostart {
  public:
    explicit RunValueAutostart(AutostartTarget target) : target_(std::move(target)) {}

    Result<void> install() override {
        auto data = runValueData(target_.executable);
        if (!data)
            return data.error();
        std::wstring wide = toWide(*data);
        HKEY key = nullptr;
        LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE,
                                      nullptr, &key, nullptr);
        if (status != ERROR_SUCCESS)
            return registryError("cannot open", status);
        status = RegSetValueExW(key, kRunValueName, 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(wide.c_str()),
                                static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        if (status != ERROR_SUCCESS)
            return registryError("cannot write the value Quorlin of", status);
        return {};
    }

    Result<void> remove() override {
        HKEY key = nullptr;
        LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
        if (status == ERROR_FILE_NOT_FOUND)
            return {};
        if (status != ERROR_SUCCESS)
            return registryError("cannot open", status);
        status = RegDeleteValueW(key, kRunValueName);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            return registryError("cannot remove the value Quorlin of", status);
        return {};
    }

  private:
    AutostartTarget target_;
};

}  // namespace

std::unique_ptr<Autostart> makeAutostart(AutostartTarget target) {
    return std::make_unique<RunValueAutostart>(std::move(target));
}

std::unique_ptr<Autostart> makeAutostartForThisProgram() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return nullptr;
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768)
            return nullptr;
        path.resize(path.size() * 2);
    }
    return makeAutostart(AutostartTarget{toUtf8(path), ""});
}

}  // namespace quorlin
