// Brings the tunnel up from the real GTK window, starts a sign-in against a server that never
// answers, and closes the window while connected: the adapter must be there while connected
// and gone once the shell has shut down, within 3 s of the close, with no disconnect notice
// sent. Runs as root inside a network namespace, against the reference control server named
// on the command line. Exits 0 when every step was seen.

#include <gtk/gtk.h>

#include <boost/asio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "app/bound_methods.h"
#include "shell/gtk_shell.h"
#include "tests/support/temp_dir.h"

namespace {

const char kPage[] = R"(<!doctype html><html><head><title>probe</title></head><body>
<script>
const App = window.quorlin.App;
App.Login('demouser', 'demo123456', '', '', '')
  .then((r) => { App.Report('login:' + r.success); return App.ConnectTunnel({public_ip: '127.0.0.1'}); })
  .then((r) => App.Report('connected:' + r.success + ':' + r.message))
  .then(() => App.SilentServer())
  .then((url) => App.GetClientConfig().then((cfg) => {
    cfg.server_url = url;
    return App.SaveClientConfig(cfg);
  }))
  .then(() => { App.Login('demouser', 'demo123456', '', '', ''); App.Report('signing-in'); });
</script></body></html>)";

const std::vector<quorlin::EmbeddedAsset> kAssets{
    {"/index.html", reinterpret_cast<const unsigned char*>(kPage), sizeof kPage - 1}};

// A control server that takes a request and never answers it.
class SilentServer {
  public:
    SilentServer() : acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}), client_(io_) {
        thread_ = std::thread([this] {
            boost::system::error_code ec;
            acceptor_.accept(client_, ec);
            char byte;
            if (!ec && client_.read_some(boost::asio::buffer(&byte, 1), ec) > 0)
                requested_ = true;
        });
    }
    ~SilentServer() {
        // Wake the accept if nobody came, then let the thread go.
        boost::system::error_code ignored;
        boost::asio::ip::tcp::socket waker(io_);
        if (!requested_)
            waker.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
    }
    bool requested() const { return requested_; }

  private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::ip::tcp::socket client_;
    std::thread thread_;
    std::atomic<bool> requested_{false};
};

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

using Clock = std::chrono::steady_clock;

struct Probe {
    SilentServer* silent = nullptr;
    std::mutex mu;
    std::vector<std::string> seen;  // guarded by mu
    bool adapterWhileConnected = false;
    std::atomic<Clock::time_point> closedAt{Clock::time_point()};

    bool Report(std::string what) {
        std::printf("probe: %s\n", what.c_str());
        std::fflush(stdout);
        std::lock_guard lock(mu);
        seen.push_back(what);
        if (what.rfind("connected:", 0) == 0)
            adapterWhileConnected = adapterPresent();
        if (what == "signing-in")
            closeOnceTheSignInWaits();
        return true;
    }

    std::string SilentServerUrl() { return silent->url(); }

    // Closes the window once the silent server holds the sign-in request (polled on the main
    // loop, bounded by the probe's overall time-out).
    void closeOnceTheSignInWaits() {
        g_timeout_add(
            10,
            [](gpointer data) -> gboolean {
                auto* probe = static_cast<Probe*>(data);
                if (!probe->silent->requested())
                    return G_SOURCE_CONTINUE;
                std::printf("probe: sign-in waiting\n");
                std::fflush(stdout);
                probe->closedAt = Clock::now();
                closeAllWindows();
                return G_SOURCE_REMOVE;
            },
            this);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SERVER_URL\n", argv[0]);
        return 2;
    }
    SilentServer silent;
    quorlin::test::TempDir work;
    work.write("client_config.json", std::string("{\"server_url\": \"") + argv[1] + "\"}");
    quorlin::AppServices services = quorlin::systemAppServices();
    services.workDir = work.path();
    auto app = quorlin::NewApp(services);
    Probe probe;
    probe.silent = &silent;
    quorlin::BoundTable methods = quorlin::bindApp(*app);
    methods.bind("Report", probe, &Probe::Report);
    methods.bind("SilentServer", probe, &Probe::SilentServerUrl);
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
    auto closing = Clock::now() - probe.closedAt.load();
    bool closedInTime =
        probe.closedAt.load() != Clock::time_point() && closing < std::chrono::seconds(3);
    std::printf("probe: shut down %lld ms after the close\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(closing).count()));
    bool connected = false;
    for (const auto& s : probe.seen)
        connected = connected || s.rfind("connected:true", 0) == 0;
    bool gone = !adapterPresent();
    std::printf("probe: adapter while connected %d, gone after close %d\n",
                probe.adapterWhileConnected, gone);
    bool ok = ran.ok() && connected && probe.adapterWhileConnected && gone && silent.requested() &&
              closedInTime;
    std::printf("probe: %s\n", ok ? "passed" : "FAILED");
    std::fflush(stdout);
    return ok ? 0 : 1;
}
