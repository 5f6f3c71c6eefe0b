#pragma once
// A tray host and a notification service in the test process, on a bus connection and a thread
// of their own: it owns org.kde.StatusNotifierWatcher (recording each item that registers and
// the properties it shows) and org.freedesktop.Notifications (recording each notification).
// Its calls to the item run on its thread; the item answers on the test's main context, so
// the test keeps that context running while it waits (waitFor in the probe).

#include <gio/gio.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorlin::test {

class TrayHostStandIn {
  public:
    struct Item {
        std::string busName;
        std::string path;
        std::map<std::string, std::string> properties;  // per name, printed with its type
        std::string iconName;
        std::string tooltipTitle;
        std::string tooltipBody;
        int reads = 0;  // how often the properties were read
    };
    struct Notice {
        std::string appName;
        std::string summary;
        std::string body;
    };
    struct MenuEntry {
        int id = 0;
        std::string label;
        bool enabled = false;
        std::string toggleType;  // "checkmark" for an on/off item, else empty
        int toggleState = -1;    // 1 on, 0 off, -1 not given
    };

    // Connects to `busAddress` and starts owning the two names.
    explicit TrayHostStandIn(const std::string& busAddress);
    // Gives the names up and closes its connection.
    ~TrayHostStandIn();
    TrayHostStandIn(const TrayHostStandIn&) = delete;
    TrayHostStandIn& operator=(const TrayHostStandIn&) = delete;

    bool ownsNames() const;
    std::optional<Item> item() const;
    std::vector<Notice> notices() const;

    // Reads the item's menu again; the answer lands in menu() with menuReads() one higher.
    void requestMenu();
    std::vector<MenuEntry> menu() const;
    int menuReads() const;
    // Sends the "clicked" event to menu item `id`; clicksAnswered() grows when it is answered.
    void requestClick(int id);
    int clicksAnswered() const;

    struct State;

  private:
    State* state_;  // lives on the host thread's side until the thread ends
    std::thread thread_;
};

}  // namespace quorlin::test
