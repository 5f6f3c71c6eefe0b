// Feeds one reply body from the control server to every request the client makes of it:
// sign-in, the two MFA steps, the gateway and resource lists, admission (with the first
// gateway the list offered, as the page would pass it) and the heartbeat. Each App method
// decodes the reply as it does against a real server; the engine and the host are stand-ins.

#include <mutex>

#include "app/app.h"
#include "fuzz/fuzz_support.h"
#include "platform/stop_signal.h"
#include "tests/fakes/fake_connection_table.h"
#include "tests/fakes/fake_host.h"
#include "tests/fakes/fake_url_opener.h"
#include "tests/fakes/manual_clock.h"

using namespace quorlin;

namespace {

// Answers every request with the body under test, except that heartbeats after the first
// fail in transport, so that the heartbeat loop ends after at most three of them.
class ReplyingHttpClient final : public HttpClient {
  public:
    explicit ReplyingHttpClient(std::string body) : body_(std::move(body)) {}

    Result<HttpReply> send(const HttpRequest& request) override {
        if (request.url.find("/heartbeat") != std::string::npos) {
            std::lock_guard lock(mu_);
            if (heartbeats_++ > 0)
                return Error("connection refused (fuzz)");
        }
        return HttpReply{200, body_};
    }

  private:
    const std::string body_;
    std::mutex mu_;
    int heartbeats_ = 0;  // guarded by mu_
};

// Checks the configuration admission produced, then refuses to start: nothing runs.
class CheckingEngine final : public tunnel::TunnelEngine {
  public:
    Result<std::shared_ptr<tunnel::RunningTunnel>> start(tunnel::Config cfg) override {
        fuzz::require(cfg.mtu > 0, "the tunnel's MTU is positive");
        fuzz::require(cfg.gatewayPort >= 0, "the gateway port is never negative");
        fuzz::require(!cfg.routes.empty(), "the tunnel always has a route");
        fuzz::require(!cfg.dnsServers.empty(), "the tunnel always has a resolver");
        fuzz::require(!cfg.address.empty(), "a tunnel starts only with an address");
        return Error("创建底层虚拟网卡失败: fuzz");
    }
    Result<void> stop() override { return {}; }
    tunnel::Stats currentStats() override { return {}; }
};

struct Stand {
    test::FakeHostInfo host;
    test::FakeUrlOpener urls;
    test::FakeConnectionTable connections;
    test::ManualClock clock;
    fuzz::PlainSecretProtector secrets;
    CheckingEngine engine;

    AppServices services(HttpClient& http) {
        AppServices s;
        s.workDir = fuzz::scratchDir();
        s.host = &host;
        s.secrets = &secrets;
        s.urls = &urls;
        s.http = &http;
        s.checkAdmin = [] { return true; };
        s.engine = &engine;
        s.connections = &connections;
        s.clock = &clock;
        s.timing.heartbeatTick = std::chrono::milliseconds(0);
        return s;
    }
};

Json firstGateway(const Json& list) {
    if (list.is_array() && !list.empty())
        return list.front();
    return Json::object();
}

void runEveryRequest(App& app) {
    (void)app.Login("fuzzuser", "fuzz-password", "", "", "");
    (void)app.Login("fuzzuser", "fuzz-password", "123456", "JBSWY3DPEHPK3PXP", "new-password");
    (void)app.GetMFASetup("fuzz-password", "123456");
    (void)app.RebindMFA("fuzz-password", "123456", "ticket", "JBSWY3DPEHPK3PXP", "654321");
    Json gateways = app.GetGateways();
    (void)app.GetAuthorizedResources();
    (void)app.ConnectTunnel(firstGateway(gateways));
    app.startHeartbeatLoop(std::make_shared<StopSignal>());
    (void)app.GetTunnelStatus();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::dropLogLines();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Stand stand;
    ReplyingHttpClient http{std::string(fuzz::textOf(data, size))};
    App app(stand.services(http), ClientLocalConfig{});
    runEveryRequest(app);
    return 0;
}
