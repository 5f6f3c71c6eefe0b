#pragma once
// The client's Win32 window on a UI thread of its own, for tests: opened and shown by the
// constructor, closed by the destructor, which then destroys the window object on that thread.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/win32_text.h"
#include "shell/win32_window.h"

namespace quorlin::test {

// The clipboard's text as another program would read it; nothing when it holds none.
inline std::optional<std::string> clipboardText() {
    if (!OpenClipboard(nullptr))
        return std::nullopt;
    std::optional<std::string> text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = toUtf8(chars);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// The DPI awareness quorlin.exe has from its manifest; the test executable has no manifest.
inline void becomePerMonitorDpiAware() {
    static const bool done = [] {
        if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
            SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
        return true;
    }();
    (void)done;
}

// What the test run says the machine has: QUORLIN_TEST_DPI (the system DPI) and
// QUORLIN_TEST_SCREEN ("WIDTHxHEIGHT" of the one screen); unset on a machine of its own.
inline std::optional<unsigned> expectedDpi() {
    const char* value = std::getenv("QUORLIN_TEST_DPI");
    if (value == nullptr)
        return std::nullopt;
    return static_cast<unsigned>(std::strtoul(value, nullptr, 10));
}

inline std::optional<std::pair<int, int>> expectedScreen() {
    const char* value = std::getenv("QUORLIN_TEST_SCREEN");
    int width = 0;
    int height = 0;
    if (value == nullptr || std::sscanf(value, "%dx%d", &width, &height) != 2)
        return std::nullopt;
    return std::make_pair(width, height);
}

class WindowThread {
  public:
    explicit WindowThread(const WindowOptions& options = WindowOptions()) {
        becomePerMonitorDpiAware();
        std::promise<Result<Win32Window*>> opened;
        auto openedAnswer = opened.get_future();
        thread_ = std::thread([this, options, opened = std::move(opened)]() mutable {
            auto created = Win32Window::create(options);
            if (!created) {
                opened.set_value(created.error());
                loopEnded_.set_value();
                return;
            }
            std::unique_ptr<Win32Window> window = std::move(*created);
            window->show();
            uiThread_ = GetCurrentThreadId();
            opened.set_value(window.get());
            window->runMessageLoop();
            loopEnded_.set_value();
            released_.get_future().wait();
        });
        auto result = openedAnswer.get();
        if (result.ok())
            window_ = *result;
        else
            error_ = result.error().message;
    }

    ~WindowThread() {
        closeAndWait();
        released_.set_value();
        thread_.join();
    }

    // Null when the window could not be opened; `error` then says why.
    Win32Window* window() const { return window_; }
    const std::string& error() const { return error_; }
    HWND handle() const { return window_ != nullptr ? window_->handle() : nullptr; }
    DWORD threadId() const { return uiThread_; }

    // Closes the window and waits, at most a few seconds, until its message loop has ended.
    void closeAndWait() {
        if (window_ != nullptr)
            window_->close();
        if (loopEndedFuture_.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            std::fprintf(stderr, "the window's message loop did not end after closing\n");
            std::abort();
        }
    }

  private:
    std::promise<void> loopEnded_;
    std::shared_future<void> loopEndedFuture_ = loopEnded_.get_future().share();
    std::promise<void> released_;
    std::thread thread_;
    Win32Window* window_ = nullptr;
    DWORD uiThread_ = 0;
    std::string error_;
};

}  // namespace quorlin::test
