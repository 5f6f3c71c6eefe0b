#pragma once
// Dots per inch of windows and monitors, for turning the shell's logical pixels into the
// physical pixels Win32 takes. The newer DPI calls are looked up at run time, so the program
// still starts where they are missing and falls back to the system DPI there.

#include <windows.h>

namespace quorlin {

constexpr unsigned kDefaultDpi = 96;  // one physical pixel per logical pixel

// The window's DPI (GetDpiForWindow), else the system's.
unsigned windowDpi(HWND window);

// The monitor's effective DPI (GetDpiForMonitor with MDT_EFFECTIVE_DPI), else the system's;
// `dpiY` is the vertical one.
void monitorDpi(HMONITOR monitor, unsigned& dpiX, unsigned& dpiY);

// GetDpiForSystem, else the screen's LOGPIXELSX.
unsigned systemDpi();

// `logical` pixels at `dpi`, rounded to the nearest pixel.
inline int toPhysical(int logical, unsigned dpi) {
    return MulDiv(logical, static_cast<int>(dpi), static_cast<int>(kDefaultDpi));
}

}  // namespace quorlin
