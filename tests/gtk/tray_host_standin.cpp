#include "tests/gtk/tray_host_standin.h"

#include <cstring>

namespace quorlin::test {
namespace {

constexpr const char* kWatcherXml = R"(<node>
 <interface name='org.kde.StatusNotifierWatcher'>
  <method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>
  <method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>
  <property name='RegisteredStatusNotifierItems' type='as' access='read'/>
  <property name='IsStatusNotifierHostRegistered' type='b' access='read'/>
  <property name='ProtocolVersion' type='i' access='read'/>
  <signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>
 </interface>
</node>)";

constexpr const char* kNotificationsXml = R"(<node>
 <interface name='org.freedesktop.Notifications'>
  <method name='Notify'>
   <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
   <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
   <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>
   <arg type='u' direction='out'/>
  </method>
  <method name='CloseNotification'><arg type='u' direction='in'/></method>
  <method name='GetCapabilities'><arg type='as' direction='out'/></method>
  <method name='GetServerInformation'>
   <arg type='s' direction='out'/><arg type='s' direction='out'/>
   <arg type='s' direction='out'/><arg type='s' direction='out'/>
  </method>
  <signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>
  <signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>
 </interface>
</node>)";

}  // namespace

struct TrayHostStandIn::State {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* watcherInfo = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    GDBusNodeInfo* notificationsInfo = g_dbus_node_info_new_for_xml(kNotificationsXml, nullptr);
    guint watcherObject = 0, notificationsObject = 0;
    guint watcherName = 0, notificationsName = 0;
    guint itemSignals = 0;

    mutable std::mutex mu;  // guards what follows
    int namesOwned = 0;
    std::optional<Item> item;
    std::vector<Notice> notices;
    std::vector<MenuEntry> menu;
    int menuReads = 0;
    int clicksAnswered = 0;
    uint32_t nextNotice = 1;

    void readItem() {
        std::string busName, path;
        {
            std::lock_guard lock(mu);
            if (!item)
                return;
            busName = item->busName;
            path = item->path;
        }
        g_dbus_connection_call(
            bus, busName.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
            g_variant_new("(s)", "org.kde.StatusNotifierItem"), G_VARIANT_TYPE("(a{sv})"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &State::onItemRead, this);
    }

    static void onItemRead(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<State*>(data);
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply == nullptr)
            return;
        GVariant* all = g_variant_get_child_value(reply, 0);
        std::lock_guard lock(self->mu);
        GVariantIter iter;
        g_variant_iter_init(&iter, all);
        const gchar* name = nullptr;
        GVariant* value = nullptr;
        while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
            gchar* printed = g_variant_print(value, TRUE);
            self->item->properties[name] = printed;
            g_free(printed);
            if (std::strcmp(name, "IconName") == 0)
                self->item->iconName = g_variant_get_string(value, nullptr);
            if (std::strcmp(name, "ToolTip") == 0) {
                const gchar *title = nullptr, *body = nullptr;
                g_variant_get(value, "(&sa(iiay)&s&s)", nullptr, nullptr, &title, &body);
                self->item->tooltipTitle = title;
                self->item->tooltipBody = body;
            }
            g_variant_unref(value);
        }
        ++self->item->reads;
        g_variant_unref(all);
        g_variant_unref(reply);
    }

    static void onItemSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar*, GVariant*, gpointer data) {
        static_cast<State*>(data)->readItem();
    }

    static void onWatcherCall(GDBusConnection* connection, const gchar* sender, const gchar*,
                              const gchar*, const gchar* method, GVariant* parameters,
                              GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<State*>(data);
        if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            Item item;
            item.busName = service[0] == '/' ? sender : service;
            item.path = service[0] == '/' ? service : "/StatusNotifierItem";
            {
                std::lock_guard lock(self->mu);
                self->item = item;
            }
            if (self->itemSignals != 0)
                g_dbus_connection_signal_unsubscribe(connection, self->itemSignals);
            self->itemSignals = g_dbus_connection_signal_subscribe(
                connection, item.busName.c_str(), "org.kde.StatusNotifierItem", nullptr,
                item.path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &State::onItemSignal, self,
                nullptr);
            self->readItem();
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* onWatcherProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                       const gchar* property, GError**, gpointer data) {
        auto* self = static_cast<State*>(data);
        if (std::strcmp(property, "IsStatusNotifierHostRegistered") == 0)
            return g_variant_new_boolean(TRUE);
        if (std::strcmp(property, "ProtocolVersion") == 0)
            return g_variant_new_int32(0);
        std::lock_guard lock(self->mu);
        const gchar* none[] = {nullptr};
        const gchar* one[] = {self->item ? self->item->busName.c_str() : nullptr, nullptr};
        return g_variant_new_strv(self->item ? one : none, -1);
    }

    static void onNotificationsCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                    const gchar* method, GVariant* parameters,
                                    GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<State*>(data);
        if (std::strcmp(method, "Notify") == 0) {
            const gchar *app = nullptr, *summary = nullptr, *body = nullptr;
            g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, nullptr, nullptr, &summary,
                          &body, nullptr, nullptr, nullptr);
            uint32_t id;
            {
                std::lock_guard lock(self->mu);
                self->notices.push_back({app, summary, body});
                id = self->nextNotice++;
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
        } else if (std::strcmp(method, "GetCapabilities") == 0) {
            const gchar* caps[] = {"body", nullptr};
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@as)", g_variant_new_strv(caps, -1)));
        } else if (std::strcmp(method, "GetServerInformation") == 0) {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(ssss)", "stand-in", "quorlin tests", "1", "1.2"));
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    static void onNameAcquired(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<State*>(data);
        std::lock_guard lock(self->mu);
        ++self->namesOwned;
    }

    void start(const std::string& address) {
        bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (bus == nullptr)
            return;
        static const GDBusInterfaceVTable watcherTable = {
            &onWatcherCall, &onWatcherProperty, nullptr, {}};
        static const GDBusInterfaceVTable notificationsTable = {
            &onNotificationsCall, nullptr, nullptr, {}};
        watcherObject = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher",
                                                          watcherInfo->interfaces[0], &watcherTable,
                                                          this, nullptr, nullptr);
        notificationsObject = g_dbus_connection_register_object(
            bus, "/org/freedesktop/Notifications", notificationsInfo->interfaces[0],
            &notificationsTable, this, nullptr, nullptr);
        watcherName = g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher",
                                                   G_BUS_NAME_OWNER_FLAGS_NONE, &onNameAcquired,
                                                   nullptr, this, nullptr);
        notificationsName = g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications",
                                                         G_BUS_NAME_OWNER_FLAGS_NONE,
                                                         &onNameAcquired, nullptr, this, nullptr);
    }

    void stop() {
        if (bus != nullptr) {
            if (itemSignals != 0)
                g_dbus_connection_signal_unsubscribe(bus, itemSignals);
            g_bus_unown_name(watcherName);
            g_bus_unown_name(notificationsName);
            g_dbus_connection_unregister_object(bus, watcherObject);
            g_dbus_connection_unregister_object(bus, notificationsObject);
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
            bus = nullptr;
        }
        g_main_loop_quit(loop);
    }

    void readMenu() {
        std::string busName;
        {
            std::lock_guard lock(mu);
            if (!item)
                return;
            busName = item->busName;
        }
        const gchar* none[] = {nullptr};
        g_dbus_connection_call(bus, busName.c_str(), "/MenuBar", "com.canonical.dbusmenu",
                               "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(none, -1)),
                               G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000,
                               nullptr, &State::onMenuRead, this);
    }

    static void onMenuRead(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<State*>(data);
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        std::vector<MenuEntry> entries;
        if (reply != nullptr) {
            GVariantIter* children = nullptr;
            g_variant_get(reply, "(u(ia{sv}av))", nullptr, nullptr, nullptr, &children);
            GVariant* child = nullptr;
            while (g_variant_iter_next(children, "v", &child)) {
                MenuEntry entry;
                GVariant* props = nullptr;
                g_variant_get(child, "(i@a{sv}av)", &entry.id, &props, nullptr);
                const gchar* label = nullptr;
                if (g_variant_lookup(props, "label", "&s", &label))
                    entry.label = label;
                gboolean enabled = TRUE;
                g_variant_lookup(props, "enabled", "b", &enabled);
                entry.enabled = enabled;
                const gchar* toggleType = nullptr;
                if (g_variant_lookup(props, "toggle-type", "&s", &toggleType))
                    entry.toggleType = toggleType;
                gint32 toggleState = -1;
                g_variant_lookup(props, "toggle-state", "i", &toggleState);
                entry.toggleState = toggleState;
                entries.push_back(entry);
                g_variant_unref(props);
                g_variant_unref(child);
            }
            g_variant_iter_free(children);
            g_variant_unref(reply);
        }
        std::lock_guard lock(self->mu);
        self->menu = entries;
        ++self->menuReads;
    }

    void click(int id) {
        std::string busName;
        {
            std::lock_guard lock(mu);
            if (!item)
                return;
            busName = item->busName;
        }
        g_dbus_connection_call(bus, busName.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                               &State::onClickAnswered, this);
    }

    static void onClickAnswered(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<State*>(data);
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply != nullptr)
            g_variant_unref(reply);
        std::lock_guard lock(self->mu);
        ++self->clicksAnswered;
    }

    ~State() {
        g_dbus_node_info_unref(watcherInfo);
        g_dbus_node_info_unref(notificationsInfo);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
};

namespace {

// Runs `work` on the host thread.
template <class Work>
void onHostThread(TrayHostStandIn::State* state, Work work) {
    struct Call {
        TrayHostStandIn::State* state;
        Work work;
    };
    g_main_context_invoke_full(
        state->context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            call->work(call->state);
            return G_SOURCE_REMOVE;
        },
        new Call{state, std::move(work)}, [](gpointer data) { delete static_cast<Call*>(data); });
}

}  // namespace

TrayHostStandIn::TrayHostStandIn(const std::string& busAddress) : state_(new State) {
    thread_ = std::thread([state = state_, busAddress] {
        g_main_context_push_thread_default(state->context);
        state->start(busAddress);
        g_main_loop_run(state->loop);
        g_main_context_pop_thread_default(state->context);
    });
}

TrayHostStandIn::~TrayHostStandIn() {
    onHostThread(state_, [](State* state) { state->stop(); });
    thread_.join();
    delete state_;
}

bool TrayHostStandIn::ownsNames() const {
    std::lock_guard lock(state_->mu);
    return state_->namesOwned == 2;
}

std::optional<TrayHostStandIn::Item> TrayHostStandIn::item() const {
    std::lock_guard lock(state_->mu);
    return state_->item;
}

std::vector<TrayHostStandIn::Notice> TrayHostStandIn::notices() const {
    std::lock_guard lock(state_->mu);
    return state_->notices;
}

void TrayHostStandIn::requestMenu() {
    onHostThread(state_, [](State* state) { state->readMenu(); });
}

std::vector<TrayHostStandIn::MenuEntry> TrayHostStandIn::menu() const {
    std::lock_guard lock(state_->mu);
    return state_->menu;
}

int TrayHostStandIn::menuReads() const {
    std::lock_guard lock(state_->mu);
    return state_->menuReads;
}

void TrayHostStandIn::requestClick(int id) {
    onHostThread(state_, [id](State* state) { state->click(id); });
}

int TrayHostStandIn::clicksAnswered() const {
    std::lock_guard lock(state_->mu);
    return state_->clicksAnswered;
}

}  // namespace quorlin::test
