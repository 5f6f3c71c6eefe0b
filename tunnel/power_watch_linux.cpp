// logind's PrepareForSleep on the system bus, over a private GDBus connection served by a
// main loop on the watch's own thread. A private connection, because the shared one of
// g_bus_get would end the process when the bus goes away, and its signals would be delivered
// to whichever main context subscribed first.

#include <gio/gio.h>

#include <memory>
#include <thread>

#include "tunnel/power_watch.h"

namespace quorlin::tunnel {
namespace {

constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";

// The system bus, or nothing (quietly) when there is none.
GDBusConnection* connectSystemBus() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (address == nullptr)
        return nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* bus =
        g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
    g_free(address);
    return bus;
}

class LogindWatch final : public Watch {
  public:
    LogindWatch(GDBusConnection* bus, std::function<void()> resumed)
        : bus_(bus), resumed_(std::move(resumed)) {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        // Subscribed on the thread, with its context the thread's default, so that the
        // signals are delivered there.
        thread_ = std::thread([this] { run(); });
    }

    ~LogindWatch() override {
        // Queued (never run here), so that it also ends a loop that has not begun yet.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_, nullptr);
        g_source_attach(quit, context_);
        g_source_unref(quit);
        thread_.join();
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

  private:
    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer self) {
        gboolean goingToSleep = TRUE;
        if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")))
            g_variant_get(parameters, "(b)", &goingToSleep);
        if (!goingToSleep)
            static_cast<LogindWatch*>(self)->resumed_();
    }

    void run() {
        g_main_context_push_thread_default(context_);
        guint subscription = g_dbus_connection_signal_subscribe(
            bus_, kLogindName, kManagerInterface, "PrepareForSleep", kLogindPath, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &LogindWatch::onSignal, this, nullptr);
        g_main_loop_run(loop_);
        g_dbus_connection_signal_unsubscribe(bus_, subscription);
        // Lets the unsubscription's pending idle callbacks run before the context goes.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
    }

    GDBusConnection* bus_;
    std::function<void()> resumed_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<Watch> watchResume(std::function<void()> resumed) {
    GDBusConnection* bus = connectSystemBus();
    if (bus == nullptr)
        return nullptr;
    return std::make_unique<LogindWatch>(bus, std::move(resumed));
}

}  // namespace quorlin::tunnel
