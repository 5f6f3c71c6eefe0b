#include <gtest/gtest.h>

#include "app/window_fit.h"
#include "tests/fakes/recording_desktop.h"

namespace quorlin {
namespace {

ScreenInfo screen(int height, bool current = false, bool primary = false, double dpi = 96) {
    return ScreenInfo{1920, height, dpi, dpi, current, primary};
}

struct HeightCase {
    int screenHeight;
    std::optional<int> windowHeight;
};

class WindowHeight : public ::testing::TestWithParam<HeightCase> {};

TEST_P(WindowHeight, ShrinksOnlyWhenTheScreenIsTooLow) {
    test::RecordingDesktop desktop;
    desktop.screenList = std::vector{screen(GetParam().screenHeight)};
    adaptWindowToScreen(&desktop);
    if (GetParam().windowHeight) {
        EXPECT_EQ(desktop.windowSize(), std::make_pair(430, *GetParam().windowHeight));
        EXPECT_EQ(desktop.centreCalls(), 1);
    } else {
        EXPECT_EQ(desktop.windowSize(), std::nullopt);
        EXPECT_EQ(desktop.centreCalls(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Heights, WindowHeight,
                         ::testing::Values(HeightCase{900, std::nullopt},
                                           HeightCase{838, std::nullopt}, HeightCase{837, 785},
                                           HeightCase{768, 716}, HeightCase{700, 648},
                                           HeightCase{672, 620},
                                           // Never below the minimum, even taller than the screen.
                                           HeightCase{600, 620}, HeightCase{540, 620},
                                           HeightCase{0, std::nullopt},
                                           HeightCase{-10, std::nullopt}));

TEST(WindowFit, TheWholeScreenSetsTheHeightWhateverItsWorkArea) {
    // 900 high with a work area of 700 (a tall panel): the screen has room, nothing changes.
    test::RecordingDesktop panel;
    panel.screenList = std::vector{ScreenInfo{1920, 900, 96, 96, true, true, 700}};
    adaptWindowToScreen(&panel);
    EXPECT_EQ(panel.windowSize(), std::nullopt);
    EXPECT_EQ(panel.centreCalls(), 0);

    // 768 high with a work area of 728: the screen's 716, not the work area's.
    test::RecordingDesktop laptop;
    laptop.screenList = std::vector{ScreenInfo{1366, 768, 96, 96, true, true, 728}};
    adaptWindowToScreen(&laptop);
    EXPECT_EQ(laptop.windowSize(), std::make_pair(430, 716));
}

TEST(WindowFit, LeavesTheMinimumSizeAlone) {
    // 1080 physical pixels at 200 %: 540 logical pixels, so the window is 620.
    test::RecordingDesktop small;
    small.screenList = std::vector{screen(1080, true, true, 192)};
    adaptWindowToScreen(&small);
    EXPECT_EQ(small.windowSize(), std::make_pair(430, 620));
    EXPECT_EQ(small.minimumSize(), std::nullopt);
    EXPECT_EQ(small.centreCalls(), 1);
}

TEST(WindowFit, UsesLogicalPixels) {
    test::RecordingDesktop desktop;
    desktop.screenList = std::vector{screen(1200, false, false, 144)};  // 800 logical px
    adaptWindowToScreen(&desktop);
    EXPECT_EQ(desktop.windowSize(), std::make_pair(430, 748));
}

struct ChoiceCase {
    const char* name;
    std::vector<ScreenInfo> screens;
    int chosenHeight;
};

class ScreenChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ScreenChoice, PrefersCurrentThenLastPrimaryThenFirst) {
    auto chosen = chooseScreen(GetParam().screens);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->height, GetParam().chosenHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenChoice,
    ::testing::Values(
        ChoiceCase{"CurrentWins", {screen(700, false, true), screen(600, true)}, 600},
        ChoiceCase{"SecondMarkedPrimary", {screen(700), screen(600, false, true)}, 600},
        ChoiceCase{"LastPrimary", {screen(700, false, true), screen(650, false, true)}, 650},
        ChoiceCase{"FirstWhenUnmarked", {screen(700), screen(600)}, 700}),
    [](const auto& info) { return info.param.name; });

TEST(WindowFit, NothingWithoutScreensOrDesktop) {
    adaptWindowToScreen(nullptr);
    test::RecordingDesktop failing;
    failing.screenList = std::nullopt;
    adaptWindowToScreen(&failing);
    test::RecordingDesktop empty;
    adaptWindowToScreen(&empty);
    EXPECT_EQ(failing.windowSize(), std::nullopt);
    EXPECT_EQ(empty.windowSize(), std::nullopt);
}

}  // namespace
}  // namespace quorlin
