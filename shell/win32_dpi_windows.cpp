/*
 * Finds the DPI of a window, a monitor or the system through functions looked up by name once and
 * kept in static variables. Each query falls back to a broader one: window and monitor to the
 * system, and the system to the screen's device context and then to kDefaultDpi.
 */
#include "shell/win32_dpi.h"

#include <shellscalingapi.h>

namespace quorlin {
namespace {

// Null when either the library or the function is missing, so callers need a single test.
template <typename Pointer>
Pointer lookUp(HMODULE library, const char* name) {
    if (library == nullptr)
        return nullptr;
    return reinterpret_cast<Pointer>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

HMODULE user32() {
    static HMODULE module = GetModuleHandleW(L"user32.dll");
    return module;
}

}  // namespace

unsigned systemDpi() {
    using GetDpiForSystemFn = UINT(WINAPI*)();
    static auto getDpiForSystem = lookUp<GetDpiForSystemFn>(user32(), "GetDpiForSystem");
    if (getDpiForSystem != nullptr)
        return getDpiForSystem();
    HDC screen = GetDC(nullptr);
    int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen != nullptr)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : kDefaultDpi;
}

unsigned windowDpi(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static auto getDpiForWindow = lookUp<GetDpiForWindowFn>(user32(), "GetDpiForWindow");
    if (getDpiForWindow != nullptr) {
        // Zero means the window handle was not valid; the system's DPI then stands in.
        UINT dpi = getDpiForWindow(window);
        if (dpi > 0)
            return dpi;
    }
    return systemDpi();
}

void monitorDpi(HMONITOR monitor, unsigned& dpiX, unsigned& dpiY) {
    using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
    // shcore.dll exists from Windows 8.1 on; it is only ever taken from System32.
    static auto getDpiForMonitor = lookUp<GetDpiForMonitorFn>(
        LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), "GetDpiForMonitor");
    UINT x = 0;
    UINT y = 0;
    // The outputs are set only when the call succeeds with both values above zero, so a caller
    // never gets a zero DPI or a half-filled pair.
    if (getDpiForMonitor != nullptr &&
        SUCCEEDED(getDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) && x > 0 && y > 0) {
        dpiX = x;
        dpiY = y;
        return;
    }
    dpiX = dpiY = systemDpi();
}

}  // namespace quorlin
