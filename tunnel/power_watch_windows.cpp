// WM_POWERBROADCAST comes to top-level windows only (a message-only window never sees a
// broadcast), so the watch makes a hidden one of its own and runs its message loop on a
// thread of the watch.

#include <windows.h>

#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "tunnel/power_watch.h"

namespace quorlin::tunnel {
namespace {

constexpr const wchar_t* kWindowClass = L"QuorlinPowerWatch";

LRESULT CALLBACK powerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool registerWindowClass() {
    static std::once_flag once;
    static bool registered = false;
    std::call_once(once, [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = powerWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClass;
        registered = RegisterClassExW(&windowClass) != 0;
    });
    return registered;
}

class PowerWindowWatch final : public Watch {
  public:
    explicit PowerWindowWatch(std::function<void()> resumed) : resumed_(std::move(resumed)) {}

    // False when no window could be made; the thread has ended then.
    bool start() {
        std::promise<HWND> made;
        auto window = made.get_future();
        thread_ = std::thread([this, &made] { run(made); });
        window_ = window.get();
        if (window_ == nullptr) {
            thread_.join();
            return false;
        }
        return true;
    }

    ~PowerWindowWatch() override {
        if (window_ != nullptr)
            PostMessageW(window_, WM_CLOSE, 0, 0);
        if (thread_.joinable())
            thread_.join();
    }

    void resumed() { resumed_(); }

  private:
    void run(std::promise<HWND>& made) {
        HWND window = CreateWindowExW(0, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        if (window != nullptr)
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        made.set_value(window);
        if (window == nullptr)
            return;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    std::function<void()> resumed_;
    HWND window_ = nullptr;
    std::thread thread_;
};

LRESULT CALLBACK powerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* watch = reinterpret_cast<PowerWindowWatch*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_POWERBROADCAST:
            // Automatic resume comes on every wake; resume from suspend follows when a user is
            // there. Each is worth a check.
            if (watch != nullptr &&
                (wParam == PBT_APMRESUMEAUTOMATIC || wParam == PBT_APMRESUMESUSPEND))
                watch->resumed();
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

std::unique_ptr<Watch> watchResume(std::function<void()> resumed) {
    if (!registerWindowClass())
        return nullptr;
    auto watch = std::make_unique<PowerWindowWatch>(std::move(resumed));
    if (!watch->start())
        return nullptr;
    return watch;
}

}  // namespace quorlin::tunnel
