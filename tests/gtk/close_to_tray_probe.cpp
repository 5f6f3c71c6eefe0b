// The real GTK window over App with a tunnel up and a tray host on a private session bus.
// Modes, from the first argument:
//   (none)      closing quits at once, with no question, and takes the tunnel down;
//   keep        the tray's "关闭窗口时保持连接" is switched on (its check mark shows and its
//               file is written); closing then hides the window with the tunnel up, the
//               tray's "显示主窗口" brings it back, and the tray's "退出" ends it all;
//   remembered  the switch was left on by an earlier start: closing hides the window;
//   no-host     the switch is on but no tray host is on the bus: closing quits.
// Prints "close-to-tray: passed" and exits 0 when every step held.

#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/bound_methods.h"
#include "shell/close_to_tray.h"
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

constexpr const char* kKeepLabel = "关闭窗口时保持连接";

quorlin::test::ProbeChecks checks("close-to-tray");

void check(bool ok, const std::string& what) {
    checks.check(ok, what);
}

GtkWindow* findWindow(bool dialog) {
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
        if (GTK_IS_DIALOG(w->data) == (dialog ? TRUE : FALSE) &&
            gtk_window_get_window_type(GTK_WINDOW(w->data)) == GTK_WINDOW_TOPLEVEL)
            found = GTK_WINDOW(w->data);
    }
    g_list_free(windows);
    return found;
}

// From a source of its own, as a click on the title bar's close button comes.
void closeSoon(GtkWindow* window) {
    g_idle_add(
        [](gpointer data) -> gboolean {
            gtk_window_close(GTK_WINDOW(data));
            return G_SOURCE_REMOVE;
        },
        window);
}

// The steps, one at a time on the main loop; each returns true once it is done.
using Step = std::function<bool(GtkWindow* window)>;

struct Probe {
    quorlin::test::FakeTunnelEngine* engine = nullptr;
    TrayHostStandIn* host = nullptr;
    std::string keepFile;
    std::atomic<bool> connected{false};
    std::vector<Step> steps;
    size_t step = 0;
    bool sawDialog = false;
    int menuReads = -1;

    bool Report(std::string what) {
        connected = what == "connected:true";
        return true;
    }

    // Reads the tray's menu afresh; true once the answer is in.
    bool menuRead() {
        if (menuReads < 0) {
            menuReads = host->menuReads();
            host->requestMenu();
            return false;
        }
        if (host->menuReads() == menuReads)
            return false;
        menuReads = -1;
        return true;
    }

    const TrayHostStandIn::MenuEntry* entry(const std::string& label) {
        static TrayHostStandIn::MenuEntry found;
        for (const auto& e : host->menu()) {
            if (e.label == label) {
                found = e;
                return &found;
            }
        }
        return nullptr;
    }

    Step clickMenu(const std::string& label) {
        return [this, label](GtkWindow*) {
            if (!menuRead())
                return false;
            const auto* e = entry(label);
            check(e != nullptr, "the tray's menu has " + label);
            if (e != nullptr)
                host->requestClick(e->id);
            return true;
        };
    }

    void build(const std::string& mode) {
        steps.push_back([this](GtkWindow* window) {  // the tunnel up and the icon shown
            return connected && window != nullptr && (host == nullptr || host->item());
        });
        if (mode == "keep") {
            steps.push_back([this](GtkWindow*) {
                if (!menuRead())
                    return false;
                const auto* e = entry(kKeepLabel);
                check(e != nullptr && e->toggleType == "checkmark" && e->toggleState == 0,
                      "the tray offers keeping the tunnel on close, switched off");
                return true;
            });
            steps.push_back(clickMenu(kKeepLabel));
            steps.push_back([this](GtkWindow*) {
                if (!menuRead())
                    return false;
                const auto* e = entry(kKeepLabel);
                if (e == nullptr || e->toggleState != 1)
                    return false;  // the click is still on its way
                check(quorlin::CloseToTray(keepFile).on(), "the choice is written to its file");
                return true;
            });
        }
        steps.push_back([](GtkWindow* window) {
            closeSoon(window);
            return true;
        });
        if (mode == "keep" || mode == "remembered") {
            steps.push_back([this](GtkWindow* window) {
                if (window == nullptr || gtk_widget_get_visible(GTK_WIDGET(window)))
                    return false;
                check(engine->running(), "closing hides the window and the tunnel stays up");
                return true;
            });
            steps.push_back(clickMenu("显示主窗口"));
            steps.push_back([](GtkWindow* window) {
                if (window == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window)))
                    return false;
                check(true, "the tray's 显示主窗口 brings the window back");
                return true;
            });
            steps.push_back(clickMenu("退出"));
        }
        steps.push_back([](GtkWindow*) { return false; });  // the window ends the run
    }

    bool run() {
        if (findWindow(true) != nullptr)
            sawDialog = true;
        return steps[step](findWindow(false));
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 2 ? argv[1] : "";
    const bool withHost = mode != "no-host";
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
    const std::string keepFile = t.dir.file(quorlin::kCloseToTrayFileName);
    if (mode == "remembered" || mode == "no-host")
        quorlin::CloseToTray(keepFile).set(true);  // as an earlier start left it
    auto app = t.start();
    auto host = withHost ? std::make_unique<TrayHostStandIn>(address) : nullptr;

    Probe probe;
    probe.engine = &engine;
    probe.host = host.get();
    probe.keepFile = keepFile;
    probe.build(mode);
    quorlin::BoundTable methods = quorlin::bindApp(*app);
    methods.bind("Report", probe, &Probe::Report);
    g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
            auto* p = static_cast<Probe*>(data);
            if (p->step + 1 < p->steps.size() && p->run())
                ++p->step;
            return G_SOURCE_CONTINUE;
        },
        &probe);
    g_timeout_add_seconds(
        40,
        [](gpointer data) -> gboolean {
            std::printf("close-to-tray: FAILED timed out at step %zu\n",
                        static_cast<Probe*>(data)->step);
            std::exit(1);
        },
        &probe);

    quorlin::GtkShell shell(kAssets);
    auto ran = shell.run(quorlin::WindowOptions(), *app, methods);
    check(ran.ok(), "the window ran");
    check(probe.step + 1 == probe.steps.size(), "every step was taken before the window ended");
    check(!probe.sawDialog, "closing never asks");
    check(!engine.running() && engine.stops() >= 1, "the end of the window takes the tunnel down");
    if (mode.empty())
        check(!quorlin::CloseToTray(keepFile).on(), "by default nothing keeps the tunnel");
    host.reset();
    app.reset();
    if (checks.failures() == 0)
        std::printf("close-to-tray: passed\n");
    return checks.failures() == 0 ? 0 : 1;
}
