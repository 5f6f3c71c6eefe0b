#pragma once
// Keeps the tray in step with the client: the shell hands it App's state (on its UI thread,
// once a second and after each of App's events), it moves the TrayState, redraws the tray when
// the view changed, shows the notices, and passes menu actions on to the shell's hooks when
// the menu allows them. Not thread-safe: UI thread only, like the Tray.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "shell/tray.h"
#include "shell/tray_state.h"

namespace quorlin {

// App's own state, as the tray needs it.
struct ClientSnapshot {
    bool signedIn = false;
    bool connecting = false;  // a ConnectTunnel is under way
    bool connected = false;
    std::string gateway;  // the connected or chosen gateway's name
    std::chrono::steady_clock::time_point connectedSince{};
};

struct TrayHooks {
    std::function<void()> showWindow;
    std::function<void()> connect;     // must not block: start the connect on a task
    std::function<void()> disconnect;  // must not block either
    std::function<void()> quit;        // disconnects first, as closing the window does
    std::function<void()> toggleKeepOnClose;
};

class TrayController {
  public:
    TrayController(Tray& tray, TrayHooks hooks) : tray_(tray), hooks_(std::move(hooks)) {}

    void update(const ClientSnapshot& client, std::chrono::steady_clock::time_point now);
    // App's events: "tunnel:disconnected" (a lost link) and "tunnel:kicked" (a block). An
    // event may come just after the update that already saw the tunnel down; it is still news.
    void linkLost(std::chrono::steady_clock::time_point now);
    void blocked(std::chrono::steady_clock::time_point now);
    // The reconnection's: the link dropped and is being brought back, and it is back.
    void reconnecting(std::chrono::steady_clock::time_point now);
    void restored(const ClientSnapshot& client, std::chrono::steady_clock::time_point now);
    // Whether closing the window keeps the tunnel in the tray, as the menu shows it.
    void keepOnClose(bool on, std::chrono::steady_clock::time_point now);
    // The tray's menu and icon clicks land here.
    void act(TrayAction action);

  private:
    void redraw(std::chrono::steady_clock::time_point now);

    Tray& tray_;
    TrayHooks hooks_;
    TrayState state_;
    ClientSnapshot last_;
    // The connection the last update saw end without an event yet, until the next update.
    std::optional<ClientSnapshot> endedUnexplained_;
    TrayView shown_;
    bool drawn_ = false;
};

}  // namespace quorlin
