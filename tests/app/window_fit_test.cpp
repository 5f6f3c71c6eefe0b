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
                                           // Below the minimum: the title bar stays on screen.
                                           HeightCase{600, 548}, HeightCase{540, 488},
                                           HeightCase{300, 320}, HeightCase{0, std::nullopt}));

struct WorkAreaCase {
    const char* name;
    ScreenInfo screen;
    std::optional<int> windowHeight;
};

class WorkArea : public ::testing::TestWithParam<WorkAreaCase> {};

TEST_P(WorkArea, FitsIntoTheWorkAreaLessTheFrame) {
    EXPECT_EQ(fittedWindowHeight(GetParam().screen), GetParam().windowHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkArea,
    ::testing::Values(
        // Room for the window and its title bar: it keeps its size.
        WorkAreaCase{"TallWorkArea", ScreenInfo{1920, 1080, 96, 96, true, true, 1040},
                     std::nullopt},
        // A tall panel: the work area, not the screen, sets the height.
        WorkAreaCase{"LowWorkArea", ScreenInfo{1920, 900, 96, 96, true, true, 700}, 660},
        // 1080 px at 200 % with a task bar of 48 px: 516 logical pixels of work area.
        WorkAreaCase{"HighScale", ScreenInfo{1920, 1080, 192, 192, true, true, 1032}, 476},
        // Unknown work area: the whole screen less room for a task bar.
        WorkAreaCase{"Unknown", ScreenInfo{1920, 700, 96, 96, true, true, 0}, 648}),
    [](const auto& info) { return info.param.name; });

TEST(WindowFit, TheMinimumShrinksOnlyWhenTheFittedHeightIsBelowIt) {
    test::RecordingDesktop tall;
    tall.screenList = std::vector{screen(700)};
    adaptWindowToScreen(&tall);
    EXPECT_EQ(tall.minimumSize(), std::nullopt) << "648 is above the minimum of 620";

    // 1080 physical pixels at 200 %: a work area of about 540 logical pixels.
    test::RecordingDesktop small;
    small.screenList = std::vector{screen(1080, true, true, 192)};
    adaptWindowToScreen(&small);
    EXPECT_EQ(small.minimumSize(), std::make_pair(390, 488));
    EXPECT_EQ(small.windowSize(), std::make_pair(430, 488));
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
