#pragma once
// Fitting the window to a small screen at start.

#include <optional>
#include <vector>

#include "app/desktop.h"

namespace quorlin {

// The screen that holds the window; else the last one marked primary; else the first.
std::optional<ScreenInfo> chooseScreen(const std::vector<ScreenInfo>& screens);

// The screen's whole height in logical pixels.
int logicalHeight(const ScreenInfo& screen);

// The window height for a screen of `screenHeight` logical pixels (its whole height, work area
// included), or nothing when the window keeps the size it opened with. Never below the
// window's minimum height, even on a screen lower than that.
std::optional<int> fittedWindowHeight(int screenHeight);

// Shrinks and centres the window when the screen is too low for it. Does nothing without a
// desktop, without screens, or when the window already fits.
void adaptWindowToScreen(Desktop* ctx);

}  // namespace quorlin
