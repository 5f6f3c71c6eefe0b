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

// The window height for a screen of `screenHeight` logical pixels, or nothing when the window
// keeps the size it opened with. On a screen lower than the window's minimum and the margin
// the height goes below that minimum, so that the title bar stays on the screen.
std::optional<int> fittedWindowHeight(int screenHeight);

// As fittedWindowHeight, for the screen the window is on: its work area when the system
// gives one (only the window's frame is left out of it), else its whole height less room
// for a task bar.
std::optional<int> fittedWindowHeight(const ScreenInfo& screen);

// Shrinks and centres the window when the screen is too low for it, lowering the window's
// minimum height as far as the fitted height needs. Does nothing without a desktop, without
// screens, or when the window already fits.
void adaptWindowToScreen(Desktop* ctx);

}  // namespace quorlin
