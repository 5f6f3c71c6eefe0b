#include "app/window_fit.h"

#include <algorithm>

#include "app/window_options.h"

namespace quorlin {
namespace {
// Room left for the task bar and the window frame.
constexpr int kScreenMargin = 52;
// Room left for the window frame (title bar and borders) inside a known work area.
constexpr int kFrameMargin = 40;
// Below this the page cannot show its sign-in form even with scrolling.
constexpr int kLeastHeight = 320;
}  // namespace

std::optional<ScreenInfo> chooseScreen(const std::vector<ScreenInfo>& screens) {
    if (screens.empty())
        return std::nullopt;
    for (const auto& s : screens) {
        if (s.isCurrent)
            return s;
    }
    for (auto it = screens.rbegin(); it != screens.rend(); ++it) {
        if (it->isPrimary)
            return *it;
    }
    return screens.front();
}

int logicalHeight(const ScreenInfo& screen) {
    if (screen.dpiY <= 0)
        return screen.height;
    return static_cast<int>(screen.height * 96.0 / screen.dpiY);
}

std::optional<int> fittedWindowHeight(int screenHeight) {
    const WindowOptions window;
    if (screenHeight <= 0)
        return std::nullopt;
    if (screenHeight - kScreenMargin >= window.height)
        return std::nullopt;
    return std::max(screenHeight - kScreenMargin, kLeastHeight);
}

std::optional<int> fittedWindowHeight(const ScreenInfo& screen) {
    if (screen.workHeight <= 0)
        return fittedWindowHeight(logicalHeight(screen));
    ScreenInfo work = screen;
    work.height = screen.workHeight;
    // The same rule with the frame as the only margin.
    return fittedWindowHeight(logicalHeight(work) + kScreenMargin - kFrameMargin);
}

void adaptWindowToScreen(Desktop* ctx) {
    if (ctx == nullptr)
        return;
    auto screens = ctx->screens();
    if (!screens)
        return;
    auto screen = chooseScreen(*screens);
    if (!screen)
        return;
    auto height = fittedWindowHeight(*screen);
    if (!height)
        return;
    const WindowOptions window;
    if (*height < window.minHeight)
        ctx->setMinimumWindowSize(window.minWidth, *height);
    ctx->setWindowSize(window.width, *height);
    ctx->centreWindow();
}

}  // namespace quorlin
