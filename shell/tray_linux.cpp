// The tray icon as a StatusNotifierItem on the session bus: the item object, its menu
// (tray_menu_linux.cpp), and the registration with the tray host's watcher, made again each
// time a watcher appears. Without a watcher nothing shows and hostPresent says so.

#include <gio/gio.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "shell/notifier.h"
#include "shell/tray.h"
#include "shell/tray_menu_linux.h"

namespace quorlin {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemId = "quorlin";

constexpr const char* kItemXml = R"(<node>
 <interface name='org.kde.StatusNotifierItem'>
  <property name='Category' type='s' access='read'/>
  <property name='Id' type='s' access='read'/>
  <property name='Title' type='s' access='read'/>
  <property name='Status' type='s' access='read'/>
  <property name='WindowId' type='i' access='read'/>
  <property name='IconName' type='s' access='read'/>
  <property name='IconThemePath' type='s' access='read'/>
  <property name='OverlayIconName' type='s' access='read'/>
  <property name='AttentionIconName' type='s' access='read'/>
  <property name='ToolTip' type='(sa(iiay)ss)' access='read'/>
  <property name='ItemIsMenu' type='b' access='read'/>
  <property name='Menu' type='o' access='read'/>
  <method name='ContextMenu'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>
  <method name='Activate'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>
  <method name='SecondaryActivate'>
   <arg type='i' direction='in'/><arg type='i' direction='in'/>
  </method>
  <method name='Scroll'><arg type='i' direction='in'/><arg type='s' direction='in'/></method>
  <signal name='NewTitle'/>
  <signal name='NewIcon'/>
  <signal name='NewAttentionIcon'/>
  <signal name='NewOverlayIcon'/>
  <signal name='NewToolTip'/>
  <signal name='NewStatus'><arg type='s'/></signal>
 </interface>
</node>)";

GDBusInterfaceInfo* itemInterfaceInfo() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    return node->interfaces[0];
}

const char* iconName(TrayIcon icon) {
    switch (icon) {
        case TrayIcon::Connecting:
            return "network-vpn-acquiring-symbolic";
        case TrayIcon::Connected:
            return "network-vpn-symbolic";
        case TrayIcon::Disconnected:
            break;
    }
    return "network-vpn-disconnected-symbolic";
}

// The tooltip's first line is its title, the rest its body.
std::pair<std::string, std::string> splitTooltip(const std::string& tooltip) {
    size_t lineEnd = tooltip.find('\n');
    if (lineEnd == std::string::npos)
        return {tooltip, ""};
    return {tooltip.substr(0, lineEnd), tooltip.substr(lineEnd + 1)};
}

class StatusNotifierTray final : public Tray {
  public:
    StatusNotifierTray(GDBusConnection* bus, TrayActions act)
        : bus_(bus),
          act_(std::move(act)),
          menu_(bus, act_),
          busName_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                   std::to_string(++instances_)),
          cancel_(g_cancellable_new()),
          notifier_(makeDesktopNotifier()) {
        static const GDBusInterfaceVTable vtable = {
            &StatusNotifierTray::onCall, &StatusNotifierTray::onGetProperty, nullptr, {}};
        registration_ = g_dbus_connection_register_object(bus_, kItemPath, itemInterfaceInfo(),
                                                          &vtable, this, nullptr, nullptr);
        nameOwner_ =
            g_bus_own_name_on_connection(bus_, busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                         &onNameAcquired, nullptr, this, nullptr);
        watcherWatch_ =
            g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                           &onWatcherAppeared, &onWatcherVanished, this, nullptr);
    }

    ~StatusNotifierTray() override {
        g_cancellable_cancel(cancel_);
        g_bus_unwatch_name(watcherWatch_);
        g_bus_unown_name(nameOwner_);
        if (registration_ != 0)
            g_dbus_connection_unregister_object(bus_, registration_);
        g_object_unref(cancel_);
        g_object_unref(bus_);
    }

    bool hostPresent() const override { return hostPresent_; }

    void show(const TrayView& view) override {
        const bool iconChanged = view.icon != view_.icon || !shown_;
        const bool tooltipChanged = view.tooltip != view_.tooltip || !shown_;
        view_ = view;
        shown_ = true;
        menu_.update(view.menu);
        if (iconChanged)
            emit("NewIcon");
        if (tooltipChanged)
            emit("NewToolTip");
    }

    void notify(const TrayNotice& notice) override { notifier_->notify(notice); }

  private:
    void emit(const char* signal) {
        g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kItemInterface, signal, nullptr,
                                      nullptr);
    }

    void registerWithWatcher() {
        if (!nameAcquired_ || !watcherPresent_)
            return;
        g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, kWatcherName,
                               "RegisterStatusNotifierItem", g_variant_new("(s)", busName_.c_str()),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, cancel_, &onRegistered, this);
    }

    static void onRegistered(GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply == nullptr) {
            // A cancelled call may finish after the tray is gone: leave `data` alone.
            g_clear_error(&error);
            return;
        }
        g_variant_unref(reply);
        auto* self = static_cast<StatusNotifierTray*>(data);
        self->hostPresent_ = self->watcherPresent_;
    }

    static void onNameAcquired(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        self->nameAcquired_ = true;
        self->registerWithWatcher();
    }

    static void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        self->watcherPresent_ = true;
        self->registerWithWatcher();
    }

    static void onWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        self->watcherPresent_ = false;
        self->hostPresent_ = false;
    }

    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant*, GDBusMethodInvocation* invocation,
                       gpointer data) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (std::strcmp(method, "Activate") == 0 && self->act_)
            self->act_(TrayAction::ShowWindow);
    }

    static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError** error, gpointer data) {
        auto* self = static_cast<StatusNotifierTray*>(data);
        const std::string name = property;
        if (name == "Category")
            return g_variant_new_string("Communications");
        if (name == "Id")
            return g_variant_new_string(kItemId);
        if (name == "Title")
            return g_variant_new_string(kTrayTitle);
        if (name == "Status")
            return g_variant_new_string("Active");
        if (name == "WindowId")
            return g_variant_new_int32(0);
        if (name == "IconName")
            return g_variant_new_string(iconName(self->view_.icon));
        if (name == "IconThemePath" || name == "OverlayIconName" || name == "AttentionIconName")
            return g_variant_new_string("");
        if (name == "ToolTip") {
            auto [title, body] = splitTooltip(self->view_.tooltip);
            return g_variant_new("(s@a(iiay)ss)", iconName(self->view_.icon),
                                 g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                                 title.c_str(), body.c_str());
        }
        if (name == "ItemIsMenu")
            return g_variant_new_boolean(TRUE);
        if (name == "Menu")
            return g_variant_new_object_path(kTrayMenuPath);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "unknown property");
        return nullptr;
    }

    static inline int instances_ = 0;

    GDBusConnection* bus_;  // owned reference
    TrayActions act_;
    TrayMenuExport menu_;
    std::string busName_;
    GCancellable* cancel_;
    std::unique_ptr<Notifier> notifier_;
    guint registration_ = 0;
    guint nameOwner_ = 0;
    guint watcherWatch_ = 0;
    bool nameAcquired_ = false;
    bool watcherPresent_ = false;
    bool hostPresent_ = false;
    bool shown_ = false;
    TrayView view_;
};

// No session bus: nothing to show the icon on.
class AbsentTray final : public Tray {
  public:
    bool hostPresent() const override { return false; }
    void show(const TrayView&) override {}
    void notify(const TrayNotice&) override {}
};

// Only a bus that is there already: GLib would otherwise start a bus of its own through X11
// autolaunch, which outlives the program.
bool sessionBusNamed() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0')
        return true;
    gchar* userBus = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
    bool present = g_file_test(userBus, G_FILE_TEST_EXISTS);
    g_free(userBus);
    return present;
}

}  // namespace

std::unique_ptr<Tray> makeTray(TrayActions act) {
    if (!sessionBusNamed())
        return std::make_unique<AbsentTray>();
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return std::make_unique<AbsentTray>();
    }
    return std::make_unique<StatusNotifierTray>(bus, std::move(act));
}

}  // namespace quorlin
