// The hidden window that hears WM_POWERBROADCAST: a resume is news, a suspend is not, and the
// window is gone with the watch.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "tunnel/power_watch.h"

namespace quorlin::test {
namespace {

TEST(PowerWatchWindows, ResumeMessagesAreHeardAndTheWindowGoesWithTheWatch) {
    std::atomic<int> wakes{0};
    auto watch = tunnel::watchResume([&] { ++wakes; });
    ASSERT_NE(watch, nullptr);
    HWND window = FindWindowW(L"QuorlinPowerWatch", nullptr);
    ASSERT_NE(window, nullptr) << "a top-level window: broadcasts reach no message-only one";
    EXPECT_FALSE(IsWindowVisible(window));

    // SendMessageW returns only once the window has handled the message, so the counter can be
    // read right after it without waiting.
    EXPECT_EQ(SendMessageW(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0), TRUE);
    EXPECT_EQ(wakes.load(), 0);
    SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    EXPECT_EQ(wakes.load(), 1);
    // Both resume codes count, so a wake for which Windows sends the two in turn calls the
    // callback twice.
    SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
    EXPECT_EQ(wakes.load(), 2);
    // This is the same message with another event code; the watch must look at wParam, or the
    // count would go to 3.
    SendMessageW(window, WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0);
    EXPECT_EQ(wakes.load(), 2);

    watch.reset();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(FindWindowW(L"QuorlinPowerWatch", nullptr), nullptr);
}

TEST(PowerWatchWindows, AWatchCanFollowAnother) {
    // The watch ends with each round, and the second one must get a window under the same class
    // name.
    for (int round = 0; round < 2; ++round) {
        std::atomic<int> wakes{0};
        auto watch = tunnel::watchResume([&] { ++wakes; });
        ASSERT_NE(watch, nullptr);
        HWND window = FindWindowW(L"QuorlinPowerWatch", nullptr);
        ASSERT_NE(window, nullptr);
        SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
        EXPECT_EQ(wakes.load(), 1) << "round " << round;
    }
}

}  // namespace
}  // namespace quorlin::test
