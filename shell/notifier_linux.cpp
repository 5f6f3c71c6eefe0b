// Notifications through libnotify, which speaks org.freedesktop.Notifications on the session
// bus. Each notice is sent from a task of its own: the call waits for the service's answer,
// and a slow service must not hold up the window.

#include <libnotify/notify.h>

#include <mutex>

#include "platform/task_group.h"
#include "shell/notifier.h"

namespace quorlin {
namespace {

constexpr const char* kAppName = "Quorlin";
constexpr const char* kNoticeIcon = "network-vpn-symbolic";

// The service reads bodies as markup.
std::string escapedMarkup(const std::string& text) {
    gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
    std::string out = escaped;
    g_free(escaped);
    return out;
}

class LibnotifyNotifier final : public Notifier {
  public:
    ~LibnotifyNotifier() override { tasks_.joinAll(); }

    void notify(const TrayNotice& notice) override {
        tasks_.spawn([this, notice] { send(notice); });
    }

  private:
    void send(const TrayNotice& notice) {
        std::lock_guard lock(mu_);
        if (!notify_is_initted() && !notify_init(kAppName))
            return;
        NotifyNotification* shown = notify_notification_new(
            notice.title.c_str(), escapedMarkup(notice.body).c_str(), kNoticeIcon);
        GError* error = nullptr;
        if (!notify_notification_show(shown, &error))
            g_clear_error(&error);
        g_object_unref(shown);
    }

    std::mutex mu_;  // one notice at a time through libnotify's shared state
    TaskGroup tasks_;
};

}  // namespace

std::unique_ptr<Notifier> makeDesktopNotifier() {
    return std::make_unique<LibnotifyNotifier>();
}

}  // namespace quorlin
