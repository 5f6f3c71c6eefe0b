#pragma once
// The one application object. It holds the client's in-memory state and its exported methods
// are the whole surface the page calls (see bound_methods.h for the table).
//
// Threads: every exported method may be called from any thread, several at once, together
// with the supervision tasks. `stateMu` guards the state fields; it is never held across a
// request, a child process or a call into the tunnel engine. `flowMu` guards only
// `lastFlowTimes`. The desktop handle is written once by `startup`.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "app/client_config.h"
#include "app/desktop.h"
#include "app/json.h"
#include "app/outbound_flows.h"
#include "app/profile_format.h"
#include "platform/cancelling_http_client.h"
#include "platform/data_protection.h"
#include "platform/host.h"
#include "platform/http.h"
#include "platform/stop_signal.h"
#include "platform/task_group.h"
#include "platform/url_opener.h"
#include "tunnel/clock.h"
#include "tunnel/tunnel_engine.h"

namespace quorlin {

// The intervals of the session's supervision; tests pass shorter ones.
struct SessionTiming {
    std::chrono::milliseconds heartbeatTick{1500};  // rates, probe; a heartbeat every second tick
    std::chrono::milliseconds heartbeatLimit{2000};
    std::chrono::milliseconds noticeLimit{2000};  // the disconnect notice
    std::chrono::milliseconds flowReportLimit{3000};
    std::chrono::milliseconds flowThrottle{60000};  // one report per destination per interval
    // The admission request: a server that does not answer within it is a transport failure.
    std::chrono::milliseconds admissionLimit{15000};
    // How long shutdown waits for a connect or disconnect under way before it stops the engine.
    std::chrono::milliseconds shutdownSessionLimit{2000};
};

// The operating-system services App uses; tests pass fakes.
struct AppServices {
    std::string workDir = ".";  // where client_config.json and profiles live
    HostInfo* host = nullptr;
    SecretProtector* secrets = nullptr;
    UrlOpener* urls = nullptr;
    HttpClient* http = nullptr;              // requests to the control server
    std::function<bool()> checkAdmin;        // whether the process may manage adapters and routes
    tunnel::TunnelEngine* engine = nullptr;  // the one tunnel of the process
    ConnectionTable* connections = nullptr;  // the machine's TCP connections, for flow reports
    tunnel::Clock* clock = nullptr;          // connected time and the flow throttle
    SessionTiming timing;
};

// The system's services, with the process's working directory.
AppServices systemAppServices();

class App {
  public:
    App(AppServices services, ClientLocalConfig loaded);
    // Ends the supervision tasks (the process is ending) and waits for them.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Shell hooks. `startup` runs on a task of its own once the window exists; the page's
    // first calls may arrive before it. `shutdown` runs after the window has gone, whatever
    // calls are still under way: it calls off every request to the control server (those
    // waiting and those to come answer as transport failures), ends a pending connect, and
    // takes the tunnel down, waiting for a bring-up under way to finish first. The calls
    // under way then end soon, but still use App until they do.
    void startup(Desktop* context);
    void shutdown(Desktop* context);

    // Delivers an event to the page; dropped while no desktop handle is held.
    void emit(const std::string& name, const std::string& arg);

    // Settings.
    ClientLocalConfig GetClientConfig();
    std::string SaveClientConfig(ClientLocalConfig config);

    // Host facts and small window services.
    Json GetSystemInfo();
    Json CheckPrivileges();
    std::string OpenURL(std::string url);
    bool CopyToClipboard(std::string text);

    // Enterprise profiles: listing, selection, import and removal (profile_store.cpp).
    std::vector<ProfileInfo> GetProfiles();
    Json SelectProfile(std::string id);
    Json ImportProfileDialog();
    Json DeleteProfile(std::string id);

    // Control-plane client: sign-in, MFA rebinding, gateways and resources. Each blocks its
    // caller until the control server has answered (sign-in and MFA wait without a limit);
    // none fails towards the page: outcomes are result maps, the lists a JSON array or null.
    Json Login(std::string username, std::string password, std::string mfaCode,
               std::string setupSecret, std::string newPassword);
    Json GetMFASetup(std::string password, std::string currentCode);
    Json RebindMFA(std::string password, std::string oldCode, std::string rebindTicket,
                   std::string newSecret, std::string newCode);
    Json GetGateways();
    Json GetAuthorizedResources();

    // Tunnel session (tunnel_session.cpp). ConnectTunnel and DisconnectTunnel run one at a
    // time; a second call waits for the first to finish, except that a disconnect first calls
    // off a connect under way (its admission request ends at once and nothing is brought up;
    // a bring-up already under way is taken down again). Neither holds an App lock across the
    // admission request or the engine.
    Json ConnectTunnel(Json gateway);
    std::string DisconnectTunnel();
    Json GetTunnelStatus();

    // Supervision (supervision.cpp): the heartbeat loop of one connection, ended by `stop`,
    // and the two reactions, safe to run together and more than once.
    void startHeartbeatLoop(std::shared_ptr<StopSignal> stop);
    void handleKicked(const std::string& reason);
    void handleConnectionBroken(const std::string& reason);

    // Outbound flows (flow_reports.cpp). ReportOutboundFlow returns at once.
    void probeOutboundConnections();
    void reportFlow(std::string host, int64_t port, std::string label);
    void ReportOutboundFlow(std::string ip, int64_t port, std::string protocol);

    const AppServices& services() const { return services_; }
    std::string configPath() const;
    std::string workPath(const std::string& name) const;
    Desktop* desktop() const { return ctx.load(); }

  private:
    // Lets the engine's disconnect callback reach App only while App lives.
    struct CallbackGate {
        std::mutex mu;
        App* app = nullptr;  // guarded by mu; null once App is being destroyed
    };

    class SessionTurn {
      public:
        explicit SessionTurn(App& app);
        ~SessionTurn();

      private:
        App& app_;
    };

    tunnel::Config tunnelConfigFor(const Json& admission, const Json& gateway);
    // The stop of a connect that has been pressed; a disconnect or shutdown stops every one.
    std::shared_ptr<std::stop_source> beginConnect();
    void endConnect(const std::shared_ptr<std::stop_source>& connect);
    void callOffPendingConnects();
    bool connectCalledOff(const std::stop_source& connect) const;
    void startTask(std::function<void()> task) { tasks_.spawn(std::move(task)); }

    AppServices services_;
    std::stop_source shutdownStop_;  // stopped once by shutdown; calls off every request
    std::unique_ptr<CancellingHttpClient> http_;  // services_.http points here
    ConfigWriter configWriter_;
    std::shared_ptr<CallbackGate> callbackGate_ = std::make_shared<CallbackGate>();
    std::mutex sessionMu_;  // guards sessionBusy_; never held across a request or the engine
    std::condition_variable sessionIdle_;
    bool sessionBusy_ = false;  // a ConnectTunnel or DisconnectTunnel is under way
    std::vector<std::shared_ptr<std::stop_source>> pendingConnects_;  // guarded by sessionMu_

  public:
    // ---- state (field order as in the application record) ----
    std::atomic<Desktop*> ctx{nullptr};

    mutable std::mutex stateMu;  // guards the fields from cfg to supervisionStop
    ClientLocalConfig cfg;
    bool isLoggedIn = false;
    bool isConnected = false;
    std::string token;
    Json user;           // null while absent
    Json device;         // null while absent
    Json connectedNode;  // null while absent
    std::string rxRate = "0 KB/s";
    std::string txRate = "0 KB/s";
    std::string assignedVIP;
    tunnel::Clock::time_point connectTime{};
    std::shared_ptr<StopSignal> supervisionStop;

    std::map<std::string, std::chrono::steady_clock::time_point> lastFlowTimes;  // by flowMu
    std::mutex flowMu;

  private:
    TaskGroup tasks_;  // heartbeat loops, probes, flow reports, notices; last, so joined first
};

// Computes the device identifier, loads the settings and builds the App.
std::unique_ptr<App> NewApp();
std::unique_ptr<App> NewApp(AppServices services);

}  // namespace quorlin
