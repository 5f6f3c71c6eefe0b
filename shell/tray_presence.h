#pragma once
// The client on the desktop beside its window: the tray icon kept in step with App's own
// state (each second and after each link event), the notices of a block, a lost and a
// restored link, and the tray menu acting on App and on the window. Whatever the page shows
// plays no part.
//
// Threads: create, tick and destroy it on the UI thread. App's link events arrive on App's
// tasks and are posted to the UI thread; connects and disconnects from the menu run on tasks
// of its own, joined by the destructor.

#include <functional>
#include <memory>

#include "app/app.h"
#include "platform/task_group.h"
#include "shell/close_to_tray.h"
#include "shell/tray.h"
#include "shell/tray_controller.h"

namespace quorlin {

// Told to the page when the tray's menu connects or disconnects, so that its view follows as
// after its own power button: the connect's answer (JSON text), and the disconnect (told
// before it runs, so that the page's status poll never reads it as a lost link).
inline constexpr const char* kTrayConnectedEvent = "tunnel:connected-elsewhere";
inline constexpr const char* kTrayDisconnectingEvent = "tunnel:disconnected-elsewhere";

// What the shell gives the tray to act on its window and thread.
struct TrayWindowHooks {
    // Runs work on the UI thread later; dropped once the window has gone.
    std::function<void(std::function<void()>)> post;
    std::function<void()> showWindow;
    std::function<void()> quit;  // ends the program as closing the window does
};

class TrayPresence {
  public:
    using TrayFactory = std::function<std::unique_ptr<Tray>(TrayActions)>;
    TrayPresence(App& app, TrayWindowHooks hooks, const TrayFactory& makeTray);
    // Leaves App's link events and waits for a connect or disconnect from the menu.
    ~TrayPresence();
    TrayPresence(const TrayPresence&) = delete;
    TrayPresence& operator=(const TrayPresence&) = delete;

    // Reads App's state and redraws the tray; the shell calls it once a second.
    void tick();
    // Whether a tray host shows the icon: closing the window may then keep the tunnel.
    bool hostPresent() const { return tray_->hostPresent(); }
    // Whether closing the window now hides it and keeps the tunnel: only when the user has
    // switched that on in the tray's menu (remembered across starts beside the settings).
    bool closeHidesWindow() const;

  private:
    struct Alive {
        bool yes = true;  // UI thread only: false once the presence is being destroyed
    };
    ClientSnapshot snapshot();
    void onUiThread(std::function<void(TrayPresence&)> work);
    void listenToApp();

    App& app_;
    TrayWindowHooks hooks_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    CloseToTray keepOnClose_;
    std::unique_ptr<Tray> tray_;
    std::unique_ptr<TrayController> controller_;
    TaskGroup tasks_;  // menu connects and disconnects; last, so joined first
};

}  // namespace quorlin
