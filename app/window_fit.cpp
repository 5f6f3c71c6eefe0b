#include "app/window_fit.h"

#include <algorithm>

#include "app/window_options.h"

namespace quorlin {
namespace {
// Room left for the task bar and the window frame.
constexpr int kScreenMargin = 52;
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
    return std::max(screenHeight - kScreenMargin, window.minHeight);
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
    auto height = fittedWindowHeight(logicalHeight(*screen));
    if (!height)
        return;
    ctx->setWindowSize(WindowOptions().width, *height);
    ctx->centreWindow();
}

}  // namespace quorlin
