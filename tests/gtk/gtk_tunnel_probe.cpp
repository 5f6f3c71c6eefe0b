// Brings the tunnel up from the real GTK window and closes the window while connected: the
// adapter must be there while connected and gone once the shell has shut down, with no
// disconnect notice sent. Runs as root inside a network namespace, against the reference
// control server named on the command line. Exits 0 when every step was seen.

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "app/bound_methods.h"
#include "shell/gtk_shell.h"
#include "tests/support/temp_dir.h"

namespace {

const char kPage[] = R"(<!doctype html><html><head><title>probe</title></head><body>
<script>
const App = window.quorlin.App;
App.Login('demouser', 'demo123456', '', '', '')
  .then((r) => { App.Report('login:' + r.success); return App.ConnectTunnel({public_ip: '127.0.0.1'}); })
  .then((r) => App.Report('connected:' + r.success + ':' + r.message));
</script></body></html>)";

const std::vector<quorlin::EmbeddedAsset> kAssets{
    {"/index.html", reinterpret_cast<const unsigned char*>(kPage), sizeof kPage - 1}};

bool adapterPresent() {
    auto list = quorlin::systemHostInfo().interfaces();
    return list && std::any_of(list->begin(), list->end(),
                               [](const auto& i) { return i.name == "Quorlin"; });
}

void closeAllWindows() {
    g_idle_add(
        [](gpointer) -> gboolean {
            GList* windows = gtk_window_list_toplevels();
            for (GList* w = windows; w != nullptr; w = w->next)
                gtk_window_close(GTK_WINDOW(w->data));
            g_list_free(windows);
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

struct Probe {
    std::mutex mu;
    std::vector<std::string> seen;  // guarded by mu
    bool adapterWhileConnected = false;

    bool Report(std::string what) {
        std::printf("probe: %s\n", what.c_str());
        std::fflush(stdout);
        std::lock_guard lock(mu);
        seen.push_back(what);
        if (what.rfind("connected:", 0) == 0) {
            adapterWhileConnected = adapterPresent();
            closeAllWindows();
        }
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SERVER_URL\n", argv[0]);
        return 2;
    }
    quorlin::test::TempDir work;
    work.write("client_config.json", std::string("{\"server_url\": \"") + argv[1] + "\"}");
    quorlin::AppServices services = quorlin::systemAppServices();
    services.workDir = work.path();
    auto app = quorlin::NewApp(services);
    Probe probe;
    quorlin::BoundTable methods = quorlin::bindApp(*app);
    methods.bind("Report", probe, &Probe::Report);
    g_timeout_add_seconds(
        60,
        [](gpointer) -> gboolean {
            std::printf("probe: timed out\n");
            closeAllWindows();
            return G_SOURCE_REMOVE;
        },
        nullptr);

    quorlin::GtkShell shell(kAssets);
    auto ran = shell.run(quorlin::WindowOptions(), *app, methods);
    bool connected = false;
    for (const auto& s : probe.seen)
        connected = connected || s.rfind("connected:true", 0) == 0;
    bool gone = !adapterPresent();
    std::printf("probe: adapter while connected %d, gone after close %d\n",
                probe.adapterWhileConnected, gone);
    bool ok = ran.ok() && connected && probe.adapterWhileConnected && gone;
    std::printf("probe: %s\n", ok ? "passed" : "FAILED");
    std::fflush(stdout);
    return ok ? 0 : 1;
}
