#pragma once
// The tray icon of the desktop shell, drawn by the system: Linux through the StatusNotifierItem
// protocol on the session bus, Windows through Shell_NotifyIconW. What it shows comes from
// TrayState; the shell feeds it and acts on the menu.
//
// Threads: create, use and destroy it on the UI thread. On Linux that thread must run the
// GLib main context that was its thread default at creation; on Windows it must pump
// messages. The action callback runs there too, so it must not block: hand long work (a
// disconnect) to a task.

#include <functional>
#include <memory>

#include "shell/tray_state.h"

namespace quorlin {

class Tray {
  public:
    virtual ~Tray() = default;
    // Whether a tray host shows the icon now. Without one the window has no way back once
    // hidden, so closing it behaves as without a tray. May change at any time.
    virtual bool hostPresent() const = 0;
    virtual void show(const TrayView& view) = 0;
    // A desktop notification (Windows: the icon's balloon). Returns at once.
    virtual void notify(const TrayNotice& notice) = 0;
};

using TrayActions = std::function<void(TrayAction)>;

// Never null: without a session bus (Linux) or a taskbar (Windows) it stays without a host.
std::unique_ptr<Tray> makeTray(TrayActions act);

}  // namespace quorlin
