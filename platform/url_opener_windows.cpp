#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "platform/url_opener.h"
#include "platform/win32_text.h"

namespace quorlin {
namespace {

// Values above this are success; below it, ShellExecuteW's own error codes.
constexpr INT_PTR kShellExecuteSuccessAbove = 32;

class ShellUrlOpener final : public UrlOpener {
  public:
    Result<void> open(const std::string& url) override {
        // The shell may hand the URL to a COM handler; the calling thread needs COM for that.
        HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        std::wstring target = toWide(url);
        auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        DWORD error = GetLastError();
        if (SUCCEEDED(com))
            CoUninitialize();
        if (result > kShellExecuteSuccessAbove)
            return {};
        return Error("open: " + windowsErrorText(error != 0 ? error : static_cast<DWORD>(result)));
    }
};

}  // namespace

UrlOpener& systemUrlOpener() {
    static ShellUrlOpener opener;
    return opener;
}

}  // namespace quorlin
