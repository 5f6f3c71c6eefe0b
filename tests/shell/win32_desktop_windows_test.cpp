#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include <windows.h>
// After windows.h, whose types it uses.
#include <dlgs.h>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/win32_text.h"
#include "shell/bridge_messages.h"
#include "shell/win32_desktop.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"
#include "tests/support/window_thread_windows.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;

// A web view that records what the page is sent, and on which thread.
class RecordingHost final : public WebViewHost {
  public:
    std::string transportPrelude() const override { return ""; }
    Result<void> attach(HWND, const std::vector<EmbeddedAsset>&, const std::string&,
                        MessageHandler) override {
        return {};
    }
    void navigate(const std::string&) override {}
    void resize(int, int) override {}
    void postMessage(const std::string& message) override {
        std::lock_guard lock(mu_);
        posted_.push_back(message);
        threads_.push_back(GetCurrentThreadId());
    }

    std::vector<std::string> posted() const {
        std::lock_guard lock(mu_);
        return posted_;
    }
    std::vector<DWORD> threads() const {
        std::lock_guard lock(mu_);
        return threads_;
    }

  private:
    mutable std::mutex mu_;  // guards the two below
    std::vector<std::string> posted_;
    std::vector<DWORD> threads_;
};

int scaled(int logical, HWND window) {
    return MulDiv(logical, static_cast<int>(GetDpiForWindow(window)), 96);
}

class Win32DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(ui.window(), nullptr) << ui.error(); }

    test::WindowThread ui;
    RecordingHost host;
    Win32Desktop desktop{*ui.window(), &host};
};

TEST_F(Win32DesktopTest, WindowSizeIsTheClientAreaInLogicalPixels) {
    HWND window = ui.handle();
    desktop.setWindowSize(430, 716);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, scaled(430, window));
    EXPECT_EQ(client.bottom, scaled(716, window));
}

TEST_F(Win32DesktopTest, CentringPutsTheWindowInTheMiddleOfTheWorkArea) {
    HWND window = ui.handle();
    SetWindowPos(window, nullptr, 5, 7, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    desktop.setWindowSize(400, 650);
    desktop.centreWindow();
    RECT outer{};
    GetWindowRect(window, &outer);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info));
    const RECT& area = info.rcWork;
    EXPECT_NEAR((outer.left + outer.right) / 2.0, (area.left + area.right) / 2.0, 1.0);
    EXPECT_NEAR((outer.top + outer.bottom) / 2.0, (area.top + area.bottom) / 2.0, 1.0);
}

TEST_F(Win32DesktopTest, ClipboardTakesUnicodeTextWhole) {
    const std::string text = "复制 Quorlin 客户端: vip 10.8.0.5 ✓";
    auto copied = desktop.setClipboardText(text);
    ASSERT_TRUE(copied.ok()) << copied.error().message;
    EXPECT_EQ(test::clipboardText(), text);
    EXPECT_EQ(GetClipboardOwner(), ui.handle());

    // A shorter text replaces the longer one entirely.
    ASSERT_TRUE(desktop.setClipboardText("ok").ok());
    EXPECT_EQ(test::clipboardText(), "ok");
    ASSERT_TRUE(desktop.setClipboardText("").ok());
    EXPECT_EQ(test::clipboardText(), "");
}

TEST_F(Win32DesktopTest, ScreensHaveOnePrimaryAndTheWindowsOneIsCurrent) {
    auto list = desktop.screens();
    ASSERT_TRUE(list.ok()) << list.error().message;
    ASSERT_FALSE(list->empty());
    int primaries = 0;
    int currents = 0;
    for (const auto& screen : *list) {
        primaries += screen.isPrimary;
        currents += screen.isCurrent;
        EXPECT_GT(screen.width, 0);
        EXPECT_GT(screen.height, 0);
    }
    EXPECT_EQ(primaries, 1);
    EXPECT_EQ(currents, 1);

    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(ui.handle(), MONITOR_DEFAULTTONEAREST), &info));
    for (const auto& screen : *list) {
        if (!screen.isCurrent)
            continue;
        EXPECT_EQ(screen.width, info.rcMonitor.right - info.rcMonitor.left) << "the whole screen";
        EXPECT_EQ(screen.height, info.rcMonitor.bottom - info.rcMonitor.top);
        EXPECT_EQ(screen.dpiY, GetDpiForWindow(ui.handle()));
    }
    if (auto size = test::expectedScreen()) {
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ(list->front().width, size->first);
        EXPECT_EQ(list->front().height, size->second);
    }
    if (auto dpi = test::expectedDpi()) {
        EXPECT_EQ(list->front().dpiX, *dpi);
        EXPECT_EQ(list->front().dpiY, *dpi);
    }
}

TEST_F(Win32DesktopTest, EventsReachTheHostOnTheUiThread) {
    desktop.emitEvent("tunnel:kicked", "会话已被管理员终止");
    desktop.deliver(R"({"id":3,"ok":true,"result":null})");
    // Everything posted before this has run.
    ASSERT_TRUE(ui.window()->call<bool>([] { return true; }));
    EXPECT_EQ(host.posted(),
              (std::vector<std::string>{bridgeEvent("tunnel:kicked", "会话已被管理员终止"),
                                        R"({"id":3,"ok":true,"result":null})"}));
    EXPECT_EQ(host.threads(), (std::vector<DWORD>{ui.threadId(), ui.threadId()}));
}

TEST(Win32DesktopWithoutHost, EventsAreDroppedWithALogLine) {
    test::WindowThread ui;
    ASSERT_NE(ui.window(), nullptr) << ui.error();
    Win32Desktop desktop(*ui.window(), nullptr);
    std::vector<std::string> lines;
    std::mutex mu;
    setLogSink([&](const std::string& line) {
        std::lock_guard lock(mu);
        lines.push_back(line);
    });
    desktop.emitEvent("tunnel:kicked", "x");
    setLogSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("tunnel:kicked"), std::string::npos) << lines[0];
}

TEST(Win32DesktopAfterClosing, EveryCallAnswersAtOnce) {
    test::WindowThread ui;
    ASSERT_NE(ui.window(), nullptr) << ui.error();
    RecordingHost host;
    Win32Desktop desktop(*ui.window(), &host);
    ui.closeAndWait();
    auto started = std::chrono::steady_clock::now();
    auto copied = desktop.setClipboardText("x");
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.error().message, "the window has closed");
    EXPECT_FALSE(desktop.screens().ok());
    EXPECT_FALSE(desktop.openFileDialog("t", {}).ok());
    desktop.setWindowSize(430, 700);
    desktop.centreWindow();
    desktop.emitEvent("tunnel:kicked", "x");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_TRUE(host.posted().empty());
}

// The visible dialog boxes of a thread: the file dialog and any message box over it.
std::vector<HWND> dialogsOf(DWORD thread) {
    std::vector<HWND> found;
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM data) -> BOOL {
            wchar_t type[16] = {};
            GetClassNameW(window, type, 16);
            if (std::wstring(type) == L"#32770" && IsWindowVisible(window))
                reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::string windowText(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return toUtf8(text);
}

// A path as Windows writes it, for the file name box.
std::string backslashed(std::string path) {
    for (auto& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Plays the user of the file dialog from a thread of its own: once the dialog is up, `act`
// gets it. Whatever is still open a few seconds later is cancelled, until the dialog call has
// returned, so that a test cannot hang on a dialog nobody answers.
class DialogUser {
  public:
    DialogUser(const test::WindowThread& ui, std::function<void(HWND dialog)> act)
        : thread_([this, thread = ui.threadId(), act = std::move(act)] {
              HWND dialog = nullptr;
              test::waitUntil([&] {
                  auto open = dialogsOf(thread);
                  dialog = open.empty() ? nullptr : open.front();
                  return dialog != nullptr || returned_;
              });
              if (dialog == nullptr)
                  return;
              act(dialog);
              if (test::waitUntil([&] { return returned_.load(); }))
                  return;
              leftOpen_ = true;
              auto deadline = std::chrono::steady_clock::now() + 20s;
              while (!returned_ && std::chrono::steady_clock::now() < deadline) {
                  for (HWND open : dialogsOf(thread))
                      PostMessageW(open, WM_COMMAND, IDCANCEL, 0);
                  std::this_thread::sleep_for(100ms);
              }
          }) {}

    // Called once the dialog call has returned.
    void finish() {
        returned_ = true;
        thread_.join();
    }
    bool leftOpen() const { return leftOpen_; }

  private:
    std::atomic<bool> returned_{false};
    std::atomic<bool> leftOpen_{false};
    std::thread thread_;
};

TEST_F(Win32DesktopTest, CancelledFileDialogGivesEmptyText) {
    std::string seenTitle;
    DialogUser user(ui, [&](HWND dialog) {
        seenTitle = windowText(dialog);
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    auto chosen =
        desktop.openFileDialog("选择配置文件", {{"Quorlin 证书文件 (*.quorlin)", "*.quorlin"}});
    user.finish();
    EXPECT_FALSE(user.leftOpen());
    EXPECT_EQ(seenTitle, "选择配置文件");
    ASSERT_TRUE(chosen.ok()) << chosen.error().message;
    EXPECT_EQ(*chosen, "");
}

TEST_F(Win32DesktopTest, FileDialogGivesTheChosenPath) {
    test::TempDir dir;
    std::string path = backslashed(dir.file("配置 profile.quorlin"));
    ASSERT_TRUE(writeWholeFile(path, "{}", 0644).ok());
    DialogUser user(ui, [&](HWND dialog) {
        std::wstring wide = toWide(path);
        // The file name box: cmb13 in the explorer-style dialog, edt1 in older templates.
        if (!SetDlgItemTextW(dialog, cmb13, wide.c_str()))
            SetDlgItemTextW(dialog, edt1, wide.c_str());
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    auto chosen = desktop.openFileDialog("选择配置文件", {{"Profiles", "*.quorlin"}});
    user.finish();
    EXPECT_FALSE(user.leftOpen());
    ASSERT_TRUE(chosen.ok()) << chosen.error().message;
    EXPECT_EQ(*chosen, path);
}

TEST_F(Win32DesktopTest, FileDialogRefusesAFileThatDoesNotExist) {
    test::TempDir dir;
    std::string missing = backslashed(dir.file("absent.quorlin"));
    std::atomic<bool> refused{false};
    DialogUser user(ui, [&](HWND dialog) {
        SetDlgItemTextW(dialog, cmb13, toWide(missing).c_str());
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        // The dialog stays and says so in a message box of its own; the user then cancels.
        refused = test::waitUntil([&] { return dialogsOf(ui.threadId()).size() == 2; });
        for (HWND open : dialogsOf(ui.threadId()))
            PostMessageW(open, WM_COMMAND, IDCANCEL, 0);
    });
    auto chosen = desktop.openFileDialog("选择配置文件", {{"Profiles", "*.quorlin"}});
    user.finish();
    EXPECT_TRUE(refused);
    ASSERT_TRUE(chosen.ok()) << chosen.error().message;
    EXPECT_EQ(*chosen, "");
}

}  // namespace
}  // namespace quorlin
