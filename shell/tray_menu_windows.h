#pragma once
// The tray icon's popup menu on Windows: built from the view's items, command i + 1 for item i,
// disabled items greyed, a switched-on item checked.

#include <windows.h>

#include <optional>
#include <vector>

#include "shell/tray_state.h"

namespace quorlin {

// The caller destroys the menu (DestroyMenu).
HMENU buildTrayMenu(const std::vector<TrayMenuItem>& items);

// The action of menu command `command`, when it names an enabled item.
std::optional<TrayAction> trayCommandAction(const std::vector<TrayMenuItem>& items, UINT command);

}  // namespace quorlin
