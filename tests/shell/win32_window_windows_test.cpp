#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win32_text.h"
#include "shell/win32_window.h"
#include "tests/support/wait.h"
#include "tests/support/window_thread_windows.h"

namespace quorlin {
namespace {

int scaled(int logical, HWND window) {
    return MulDiv(logical, static_cast<int>(GetDpiForWindow(window)), 96);
}

SIZE clientSize(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return SIZE{client.right, client.bottom};
}

// The frame around the client area, as this window has it.
SIZE frameSize(HWND window) {
    RECT outer{};
    GetWindowRect(window, &outer);
    SIZE client = clientSize(window);
    return SIZE{(outer.right - outer.left) - client.cx, (outer.bottom - outer.top) - client.cy};
}

RECT workArea(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

class Win32WindowTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(ui.window(), nullptr) << ui.error(); }

    test::WindowThread ui;
    const WindowOptions options;
};

TEST_F(Win32WindowTest, CarriesTheTitleInUnicode) {
    wchar_t title[256] = {};
    ASSERT_GT(GetWindowTextW(ui.handle(), title, 256), 0);
    EXPECT_EQ(toUtf8(title), "Quorlin 零信任安全客户端");
    EXPECT_EQ(toUtf8(title), options.title);
}

TEST_F(Win32WindowTest, IsFramedResizableAndShown) {
    LONG style = GetWindowLongW(ui.handle(), GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(IsWindowVisible(ui.handle()));
}

TEST_F(Win32WindowTest, OpensAtTheLogicalSizeForItsDpi) {
    HWND window = ui.handle();
    if (auto dpi = test::expectedDpi()) {
        EXPECT_EQ(GetDpiForWindow(window), *dpi) << "the run's scaling reaches the window";
    }
    EXPECT_EQ(ui.window()->dpi(), GetDpiForWindow(window));
    SIZE client = clientSize(window);
    EXPECT_EQ(client.cx, scaled(430, window));
    EXPECT_EQ(client.cy, scaled(786, window));
}

TEST_F(Win32WindowTest, OpensCentredInTheWorkArea) {
    HWND window = ui.handle();
    RECT outer{};
    GetWindowRect(window, &outer);
    RECT area = workArea(window);
    EXPECT_NEAR((outer.left + outer.right) / 2.0, (area.left + area.right) / 2.0, 1.0);
    EXPECT_NEAR((outer.top + outer.bottom) / 2.0, (area.top + area.bottom) / 2.0, 1.0);
}

TEST_F(Win32WindowTest, MinimumTrackSizeIsTheScaledMinimumPlusTheFrame) {
    HWND window = ui.handle();
    SIZE frame = frameSize(window);
    MINMAXINFO limits{};
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, scaled(390, window) + frame.cx);
    EXPECT_EQ(limits.ptMinTrackSize.y, scaled(620, window) + frame.cy);

    // Resizing below the minimum stops at it.
    SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SIZE client = clientSize(window);
    EXPECT_EQ(client.cx, scaled(390, window));
    EXPECT_EQ(client.cy, scaled(620, window));
}

TEST_F(Win32WindowTest, ALoweredMinimumLetsTheWindowFitALowScreen) {
    HWND window = ui.handle();
    ASSERT_TRUE(ui.window()->call<bool>([&] {
        ui.window()->setMinimumClientSize(390, 488);
        return true;
    }));
    SIZE frame = frameSize(window);
    MINMAXINFO limits{};
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.y, scaled(488, window) + frame.cy);
}

TEST_F(Win32WindowTest, PaintsItsBackgroundInTheOptionsColour) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 16, 16);
    HGDIOBJ old = SelectObject(memory, bitmap);
    EXPECT_NE(SendMessageW(ui.handle(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0), 0);
    COLORREF painted = GetPixel(memory, 3, 3);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // The options' colour in full (a brush has no alpha), so nothing else shows before the
    // page paints.
    EXPECT_EQ(GetRValue(painted), options.background.red);
    EXPECT_EQ(GetGValue(painted), options.background.green);
    EXPECT_EQ(GetBValue(painted), options.background.blue);
    EXPECT_EQ(GetRValue(painted), 15);
    EXPECT_EQ(GetGValue(painted), 23);
    EXPECT_EQ(GetBValue(painted), 42);
}

TEST_F(Win32WindowTest, DpiChangeTakesTheSuggestedRectangle) {
    HWND window = ui.handle();
    RECT suggested{40, 30, 40 + 900, 30 + 1400};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    RECT outer{};
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, suggested.left);
    EXPECT_EQ(outer.top, suggested.top);
    EXPECT_EQ(outer.right, suggested.right);
    EXPECT_EQ(outer.bottom, suggested.bottom);
}

TEST_F(Win32WindowTest, ClientSizeAndCentringFollowTheDpi) {
    HWND window = ui.handle();
    ASSERT_TRUE(ui.window()->call<bool>([&] {
        ui.window()->setClientSize(500, 700);
        ui.window()->centre();
        return true;
    }));
    SIZE client = clientSize(window);
    EXPECT_EQ(client.cx, scaled(500, window));
    EXPECT_EQ(client.cy, scaled(700, window));
    RECT outer{};
    GetWindowRect(window, &outer);
    RECT area = workArea(window);
    EXPECT_NEAR((outer.left + outer.right) / 2.0, (area.left + area.right) / 2.0, 1.0);
    EXPECT_NEAR((outer.top + outer.bottom) / 2.0, (area.top + area.bottom) / 2.0, 1.0);
}

TEST_F(Win32WindowTest, PostedWorkRunsOnTheUiThreadInOrder) {
    ASSERT_NE(ui.threadId(), GetCurrentThreadId());
    std::vector<int> order;  // written on the UI thread only
    std::atomic<bool> elsewhere{false};
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(ui.window()->post([&, i] {
            order.push_back(i);
            if (GetCurrentThreadId() != ui.threadId())
                elsewhere = true;
        }));
    }
    // From another thread, and waited for: everything posted before it has run.
    std::optional<DWORD> ranOn;
    std::thread([&] {
        ranOn = ui.window()->call<DWORD>([] { return GetCurrentThreadId(); });
    }).join();
    ASSERT_TRUE(ranOn.has_value());
    EXPECT_EQ(*ranOn, ui.threadId());
    EXPECT_FALSE(elsewhere);
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i)
        expected.push_back(i);
    EXPECT_EQ(order, expected);
}

TEST_F(Win32WindowTest, OnTheUiThreadACallRunsAtOnce) {
    auto nested = ui.window()->call<int>([&] {
        // Waiting here for the UI thread would never end; the inner call runs directly.
        auto inner = ui.window()->call<int>([] { return 7; });
        return inner.value_or(0) + 1;
    });
    EXPECT_EQ(nested, 8);
}

TEST_F(Win32WindowTest, TheCloseHandlerMayKeepTheWindowHiddenAndTicksRunOnTheUiThread) {
    std::atomic<int> asked{0};
    std::atomic<int> ticks{0};
    std::atomic<bool> tickElsewhere{false};
    ui.window()->call<bool>([&] {
        ui.window()->setCloseHandler([&] {
            ++asked;
            ui.window()->hide();
            return false;  // kept in the tray
        });
        ui.window()->startTicks(
            [&] {
                ++ticks;
                if (GetCurrentThreadId() != ui.threadId())
                    tickElsewhere = true;
            },
            20);
        return true;
    });
    ui.window()->close();
    ASSERT_TRUE(test::waitUntil([&] { return asked == 1; }));
    EXPECT_NE(ui.handle(), nullptr) << "the window stays";
    EXPECT_FALSE(ui.window()
                     ->call<bool>([&] { return IsWindowVisible(ui.handle()) != FALSE; })
                     .value_or(true));
    EXPECT_TRUE(test::waitUntil([&] { return ticks >= 3; }));
    EXPECT_FALSE(tickElsewhere);

    ui.window()->call<bool>([&] {
        ui.window()->setCloseHandler([] { return true; });
        return true;
    });
    ui.window()->close();
    EXPECT_TRUE(test::waitUntil([&] { return ui.handle() == nullptr; })) << "now it closes";
}

TEST_F(Win32WindowTest, WorkLeftWhenTheWindowGoesNeverRunsAndIsReleased) {
    // Work still queued when the window is destroyed is dropped; the queue then refuses more.
    struct Probe {
        std::atomic<int>* released;
        ~Probe() { ++*released; }
    };
    std::atomic<int> released{0};
    std::atomic<bool> ranLate{false};
    ASSERT_TRUE(ui.window()->post([&] {
        std::shared_ptr<Probe> probe(new Probe{&released});
        ui.window()->post([probe, &ranLate] { ranLate = true; });
        DestroyWindow(ui.handle());
    }));
    ui.closeAndWait();
    EXPECT_FALSE(ranLate);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(ui.handle(), nullptr);
    EXPECT_FALSE(ui.window()->post([] {}));
    EXPECT_EQ(ui.window()->call<int>([] { return 1; }), std::nullopt) << "answered, not hung";
}

}  // namespace
}  // namespace quorlin
