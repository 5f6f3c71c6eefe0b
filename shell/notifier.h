#pragma once
// Desktop notifications through the desktop's notification service (libnotify on Linux).

#include <memory>

#include "shell/tray_state.h"

namespace quorlin {

class Notifier {
  public:
    virtual ~Notifier() = default;
    // Hands the notice to the service on a task of its own and returns at once; one that
    // cannot be shown is dropped.
    virtual void notify(const TrayNotice& notice) = 0;
};

std::unique_ptr<Notifier> makeDesktopNotifier();

}  // namespace quorlin
