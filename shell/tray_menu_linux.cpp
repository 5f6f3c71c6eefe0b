#include "shell/tray_menu_linux.h"

#include <cstring>

namespace quorlin {
namespace {

constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kMenuXml = R"(<node>
 <interface name='com.canonical.dbusmenu'>
  <method name='GetLayout'>
   <arg type='i' name='parentId' direction='in'/>
   <arg type='i' name='recursionDepth' direction='in'/>
   <arg type='as' name='propertyNames' direction='in'/>
   <arg type='u' name='revision' direction='out'/>
   <arg type='(ia{sv}av)' name='layout' direction='out'/>
  </method>
  <method name='GetGroupProperties'>
   <arg type='ai' name='ids' direction='in'/>
   <arg type='as' name='propertyNames' direction='in'/>
   <arg type='a(ia{sv})' name='properties' direction='out'/>
  </method>
  <method name='GetProperty'>
   <arg type='i' name='id' direction='in'/>
   <arg type='s' name='name' direction='in'/>
   <arg type='v' name='value' direction='out'/>
  </method>
  <method name='Event'>
   <arg type='i' name='id' direction='in'/>
   <arg type='s' name='eventId' direction='in'/>
   <arg type='v' name='data' direction='in'/>
   <arg type='u' name='timestamp' direction='in'/>
  </method>
  <method name='EventGroup'>
   <arg type='a(isvu)' name='events' direction='in'/>
   <arg type='ai' name='idErrors' direction='out'/>
  </method>
  <method name='AboutToShow'>
   <arg type='i' name='id' direction='in'/>
   <arg type='b' name='needUpdate' direction='out'/>
  </method>
  <method name='AboutToShowGroup'>
   <arg type='ai' name='ids' direction='in'/>
   <arg type='ai' name='updatesNeeded' direction='out'/>
   <arg type='ai' name='idErrors' direction='out'/>
  </method>
  <property name='Version' type='u' access='read'/>
  <property name='TextDirection' type='s' access='read'/>
  <property name='Status' type='s' access='read'/>
  <property name='IconThemePath' type='as' access='read'/>
  <signal name='ItemsPropertiesUpdated'>
   <arg type='a(ia{sv})' name='updatedProps'/>
   <arg type='a(ias)' name='removedProps'/>
  </signal>
  <signal name='LayoutUpdated'>
   <arg type='u' name='revision'/>
   <arg type='i' name='parent'/>
  </signal>
  <signal name='ItemActivationRequested'>
   <arg type='i' name='id'/>
   <arg type='u' name='timestamp'/>
  </signal>
 </interface>
</node>)";

GDBusInterfaceInfo* menuInterfaceInfo() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kMenuXml, nullptr);
    return node->interfaces[0];
}

}  // namespace

TrayMenuExport::TrayMenuExport(GDBusConnection* bus, Activated activated)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), activated_(std::move(activated)) {
    static const GDBusInterfaceVTable vtable = {
        &TrayMenuExport::onCall, &TrayMenuExport::onGetProperty, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus_, kTrayMenuPath, menuInterfaceInfo(),
                                                      &vtable, this, nullptr, nullptr);
}

TrayMenuExport::~TrayMenuExport() {
    if (registration_ != 0)
        g_dbus_connection_unregister_object(bus_, registration_);
    g_object_unref(bus_);
}

void TrayMenuExport::update(const std::vector<TrayMenuItem>& items) {
    if (items == items_)
        return;
    items_ = items;
    ++revision_;
    g_dbus_connection_emit_signal(bus_, nullptr, kTrayMenuPath, kMenuInterface, "LayoutUpdated",
                                  g_variant_new("(ui)", revision_, 0), nullptr);
}

GVariant* TrayMenuExport::itemProperties(int id) const {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
        g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else if (id >= 1 && static_cast<size_t>(id) <= items_.size()) {
        const TrayMenuItem& item = items_[static_cast<size_t>(id) - 1];
        g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(item.label.c_str()));
        g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
        g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(true));
        if (item.checkable) {
            g_variant_builder_add(&props, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
            g_variant_builder_add(&props, "{sv}", "toggle-state",
                                  g_variant_new_int32(item.checked ? 1 : 0));
        }
    }
    return g_variant_builder_end(&props);
}

GVariant* TrayMenuExport::layout() const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    for (size_t i = 0; i < items_.size(); ++i) {
        const int id = static_cast<int>(i) + 1;
        GVariant* child = g_variant_new("(i@a{sv}@av)", id, itemProperties(id),
                                        g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
        g_variant_builder_add(&children, "v", child);
    }
    return g_variant_new("(i@a{sv}@av)", 0, itemProperties(0), g_variant_builder_end(&children));
}

void TrayMenuExport::clicked(int id) {
    if (id < 1 || static_cast<size_t>(id) > items_.size())
        return;
    const TrayMenuItem& item = items_[static_cast<size_t>(id) - 1];
    if (item.enabled && activated_)
        activated_(item.action);
}

void TrayMenuExport::onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* method, GVariant* parameters,
                            GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<TrayMenuExport*>(data);
    if (std::strcmp(method, "GetLayout") == 0) {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(u@(ia{sv}av))", self->revision_, self->layout()));
    } else if (std::strcmp(method, "GetGroupProperties") == 0) {
        GVariantIter* ids = nullptr;
        g_variant_get(parameters, "(aias)", &ids, nullptr);
        GVariantBuilder out;
        g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
        gint32 id = 0;
        while (g_variant_iter_next(ids, "i", &id))
            g_variant_builder_add(&out, "(i@a{sv})", id, self->itemProperties(id));
        g_variant_iter_free(ids);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    } else if (std::strcmp(method, "GetProperty") == 0) {
        gint32 id = 0;
        const gchar* name = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &name);
        GVariant* props = self->itemProperties(id);
        GVariant* value = g_variant_lookup_value(props, name, nullptr);
        g_variant_unref(g_variant_ref_sink(props));
        if (value == nullptr) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR,
                                                  G_DBUS_ERROR_INVALID_ARGS, "no such property");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        g_variant_unref(value);
    } else if (std::strcmp(method, "Event") == 0) {
        gint32 id = 0;
        const gchar* event = nullptr;
        g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
        const bool click = std::strcmp(event, "clicked") == 0;
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (click)
            self->clicked(id);
    } else if (std::strcmp(method, "EventGroup") == 0) {
        GVariantIter* events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        std::vector<int> clicks;
        gint32 id = 0;
        const gchar* event = nullptr;
        while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
            if (std::strcmp(event, "clicked") == 0)
                clicks.push_back(id);
        }
        g_variant_iter_free(events);
        g_dbus_method_invocation_return_value(
            invocation,
            g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        for (int clickedId : clicks)
            self->clicked(clickedId);
    } else if (std::strcmp(method, "AboutToShow") == 0) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (std::strcmp(method, "AboutToShowGroup") == 0) {
        GVariant* none = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
        GVariant* noErrors = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(@ai@ai)", none, noErrors));
    } else {
        g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                              "unknown method");
    }
}

GVariant* TrayMenuExport::onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* property, GError** error, gpointer) {
    if (std::strcmp(property, "Version") == 0)
        return g_variant_new_uint32(3);
    if (std::strcmp(property, "TextDirection") == 0)
        return g_variant_new_string("ltr");
    if (std::strcmp(property, "Status") == 0)
        return g_variant_new_string("normal");
    if (std::strcmp(property, "IconThemePath") == 0)
        return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "unknown property");
    return nullptr;
}

}  // namespace quorlin
