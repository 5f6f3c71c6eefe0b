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
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/client_config.h"
#include "app/desktop.h"
#include "app/json.h"
#include "app/profile_format.h"
#include "platform/data_protection.h"
#include "platform/host.h"
#include "platform/http.h"
#include "platform/stop_signal.h"
#include "platform/url_opener.h"

namespace quorlin {

// The operating-system services App uses; tests pass fakes.
struct AppServices {
    std::string workDir = ".";  // where client_config.json and profiles live
    HostInfo* host = nullptr;
    SecretProtector* secrets = nullptr;
    UrlOpener* urls = nullptr;
    HttpClient* http = nullptr;        // requests to the control server
    std::function<bool()> checkAdmin;  // whether the process may manage adapters and routes
};

// The system's services, with the process's working directory.
AppServices systemAppServices();

class App {
public:
    App(AppServices services, ClientLocalConfig loaded);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Shell hooks. `startup` runs on a task of its own once the window exists; the page's
    // first calls may arrive before it. `shutdown` runs after the window has gone.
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

    const AppServices& services() const { return services_; }
    std::string configPath() const;
    std::string workPath(const std::string& name) const;
    Desktop* desktop() const { return ctx.load(); }

private:
    AppServices services_;
    ConfigWriter configWriter_;

public:
    // ---- state (field order as in the application record) ----
    std::atomic<Desktop*> ctx{nullptr};

    mutable std::mutex stateMu;  // guards the fields from cfg to tickerStop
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
    std::chrono::system_clock::time_point connectTime{};
    std::shared_ptr<StopSignal> tickerStop;

    std::map<std::string, std::chrono::steady_clock::time_point> lastFlowTimes;  // by flowMu
    std::mutex flowMu;
};

// Computes the device identifier, loads the settings and builds the App.
std::unique_ptr<App> NewApp();
std::unique_ptr<App> NewApp(AppServices services);

}  // namespace quorlin
