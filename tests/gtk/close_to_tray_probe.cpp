// The real GTK window over App with a tunnel up, a tray host on a private session bus:
// closing the window asks; keeping the tunnel hides the window with the tunnel still up, the
// tray's "显示主窗口" brings it back, and closing again with "断开连接并退出" ends the window
// and takes the tunnel down. With "no-host" there is no tray host on the bus, and closing
// ends the window at once, as without a tray. Prints "close-to-tray: passed" and exits 0
// when every step held.

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/bound_methods.h"
#include "shell/gtk_shell.h"
#include "tests/fakes/fake_tunnel_engine.h"
#include "tests/fakes/test_app.h"
#include "tests/gtk/probe_checks.h"
#include "tests/gtk/tray_host_standin.h"
#include "tests/support/http_test_server.h"

namespace {

using quorlin::test::ScriptedReply;
using quorlin::test::TrayHostStandIn;

const char kPage[] = R"(<!doctype html><html><head><title>probe</title></head><body>
<script>
const App = window.quorlin.App;
App.ConnectTunnel({id: 1, name: 'GW A', public_ip: '127.0.0.1'})
  .then((r) => App.Report('connected:' + r.success));
</script></body></html>)";

const std::vector<quorlin::EmbeddedAsset> kAssets{
    {"/index.html", reinterpret_cast<const unsigned char*>(kPage), sizeof kPage - 1}};

quorlin::test::ProbeChecks checks("close-to-tray");

void check(bool ok, const std::string& what) {
    checks.check(ok, what);
}

GtkWindow* findWindow(bool dialog) {
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
        if (GTK_IS_MESSAGE_DIALOG(w->data) == (dialog ? TRUE : FALSE) &&
            gtk_window_get_window_type(GTK_WINDOW(w->data)) == GTK_WINDOW_TOPLEVEL)
            found = GTK_WINDOW(w->data);
    }
    g_list_free(windows);
    return found;
}

// From a source of its own: the close may run the dialog's main loop, in which the steps'
// source must still run.
void closeSoon(GtkWindow* window) {
    g_idle_add(
        [](gpointer data) -> gboolean {
            gtk_window_close(GTK_WINDOW(data));
            return G_SOURCE_REMOVE;
        },
        window);
}

// The steps, one at a time on the main loop; each waits for what the last one caused.
struct Steps {
    quorlin::test::FakeTunnelEngine* engine = nullptr;
    TrayHostStandIn* host = nullptr;
    std::atomic<bool> connected{false};
    int step = 0;
    int showId = -1;
    int menuReads = 0;

    bool Report(std::string what) {
        connected = what == "connected:true";
        return true;
    }

    void answerDialog(gint response) {
        GtkWindow* dialog = findWindow(true);
        if (dialog != nullptr)
            gtk_dialog_response(GTK_DIALOG(dialog), response);
    }

    // True when the step is done.
    bool run() {
        GtkWindow* window = findWindow(false);
        if (findWindow(true) != nullptr)
            sawDialog = true;
        if (host == nullptr)
            return runWithoutHost(window);
        switch (step) {
            case 0:  // the tunnel up and the icon on the host
                return connected && host->item().has_value() && window != nullptr;
            case 1:
                closeSoon(window);  // asks in a dialog of its own main loop
                return true;
            case 2:
                if (findWindow(true) == nullptr)
                    return false;
                check(true, "closing while connected asks");
                answerDialog(GTK_RESPONSE_ACCEPT);  // keep the tunnel in the tray
                return true;
            case 3:
                if (window == nullptr || gtk_widget_get_visible(GTK_WIDGET(window)))
                    return false;
                check(engine->running(), "kept in the tray: the window hides, the tunnel stays");
                menuReads = host->menuReads();
                host->requestMenu();
                return true;
            case 4:
                if (host->menuReads() == menuReads)
                    return false;
                for (const auto& entry : host->menu())
                    if (entry.label == "显示主窗口")
                        showId = entry.id;
                host->requestClick(showId);
                return true;
            case 5:
                if (window == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window)))
                    return false;
                check(true, "the tray's 显示主窗口 brings the window back");
                closeSoon(window);
                return true;
            case 6:
                if (findWindow(true) == nullptr)
                    return false;
                answerDialog(GTK_RESPONSE_REJECT);  // disconnect and quit
                return true;
            default:
                return false;
        }
    }

    bool runWithoutHost(GtkWindow* window) {
        if (step != 0 || !connected || window == nullptr)
            return false;
        closeSoon(window);
        step = 6;  // the last step: nothing more to do but end
        return true;
    }

    bool sawDialog = false;
};

}  // namespace

int main(int argc, char** argv) {
    const bool withHost = !(argc == 2 && std::string(argv[1]) == "no-host");
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') {
        std::printf("close-to-tray: FAILED no private session bus\n");
        return 1;
    }
    quorlin::test::HttpTestServer server;
    server.on("/api/v1/client/config",
              ScriptedReply::json({{"code", 200}, {"data", {{"assigned_vip", "10.8.0.5"}}}}));
    server.on("/api/v1/client/heartbeat", ScriptedReply::json({{"code", 200}}));
    quorlin::test::FakeTunnelEngine engine;
    quorlin::test::TestApp t;
    t.engine = &engine;
    t.dir.write("client_config.json", "{\"server_url\": \"" + server.baseUrl() + "\"}");
    auto app = t.start();
    auto host = withHost ? std::make_unique<TrayHostStandIn>(address) : nullptr;

    Steps steps;
    steps.engine = &engine;
    steps.host = host.get();
    quorlin::BoundTable methods = quorlin::bindApp(*app);
    methods.bind("Report", steps, &Steps::Report);
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Steps*>(data);
            if (s->step <= 6 && s->run())
                ++s->step;
            return s->step <= 6 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        &steps);
    g_timeout_add_seconds(
        40,
        [](gpointer data) -> gboolean {
            std::printf("close-to-tray: FAILED timed out at step %d\n",
                        static_cast<Steps*>(data)->step);
            std::exit(1);
        },
        &steps);

    quorlin::GtkShell shell(kAssets);
    auto ran = shell.run(quorlin::WindowOptions(), *app, methods);
    check(ran.ok(), "the window ran");
    check(steps.step == 7, "every step was taken");
    if (!withHost)
        check(!steps.sawDialog, "without a tray host closing does not ask");
    check(!engine.running() && engine.stops() >= 1, "disconnect and quit takes the tunnel down");
    host.reset();
    app.reset();
    if (checks.failures() == 0)
        std::printf("close-to-tray: passed\n");
    return checks.failures() == 0 ? 0 : 1;
}
