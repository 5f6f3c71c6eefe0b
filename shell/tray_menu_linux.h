#pragma once
// The tray icon's menu on the session bus, as the com.canonical.dbusmenu interface that tray
// hosts read: a flat list of items under the root (id 0), item i of the view with id i + 1.
// Runs on the thread of the main context current at creation.

#include <gio/gio.h>

#include <functional>
#include <vector>

#include "shell/tray_state.h"

namespace quorlin {

inline constexpr const char* kTrayMenuPath = "/MenuBar";

class TrayMenuExport {
  public:
    using Activated = std::function<void(TrayAction)>;
    // Exports the menu at kTrayMenuPath on `bus` (kept referenced) until destroyed.
    TrayMenuExport(GDBusConnection* bus, Activated activated);
    ~TrayMenuExport();
    TrayMenuExport(const TrayMenuExport&) = delete;
    TrayMenuExport& operator=(const TrayMenuExport&) = delete;

    bool exported() const { return registration_ != 0; }
    // Replaces the items; hosts are told when anything changed.
    void update(const std::vector<TrayMenuItem>& items);

  private:
    static void onCall(GDBusConnection*, const gchar* sender, const gchar* path,
                       const gchar* interface, const gchar* method, GVariant* parameters,
                       GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onGetProperty(GDBusConnection*, const gchar* sender, const gchar* path,
                                   const gchar* interface, const gchar* property, GError** error,
                                   gpointer self);
    GVariant* layout() const;
    GVariant* itemProperties(int id) const;
    void clicked(int id);

    GDBusConnection* bus_;
    Activated activated_;
    guint registration_ = 0;
    guint32 revision_ = 1;
    std::vector<TrayMenuItem> items_;
};

}  // namespace quorlin
