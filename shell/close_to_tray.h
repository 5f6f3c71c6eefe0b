#pragma once
// Closing the window. By default it quits, and the shut-down takes the tunnel down. The tray's
// menu item "关闭窗口时保持连接" switches on keeping the tunnel instead: closing then hides
// the window while a tunnel is up or coming up, and the tray's "显示主窗口" brings it back.
// Without a tray host closing always quits, since a hidden window could not be brought back.
//
// The choice is the user's, kept across starts in a small file of its own beside the settings
// (the settings file keeps its keys).

#include <mutex>
#include <string>

namespace quorlin {

inline constexpr const char* kCloseToTrayFileName = "close_to_tray.json";

// Whether closing the window hides it (true) or quits (false).
bool closingHides(bool keepOnClose, bool trayHostPresent, bool tunnelUp);

// The switch and its file. Threads: any, several at once.
class CloseToTray {
  public:
    // Reads the file at `path`; a missing or damaged one leaves the switch off.
    explicit CloseToTray(std::string path);

    bool on() const;
    // Sets the switch and writes the file; a failed write is not reported (the switch holds
    // for this run).
    void set(bool on);

  private:
    const std::string path_;
    mutable std::mutex mu_;  // guards on_ and orders the writes
    bool on_ = false;
};

}  // namespace quorlin
