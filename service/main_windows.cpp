// quorlin-service on Windows: `install` registers it as a LocalSystem service (and starts it),
// `uninstall` removes it, `run` (what the service manager starts) serves the tunnel engine on
// the named pipe. Started by hand, `run` serves in the console until Ctrl+C.

#include <windows.h>

#include <iostream>

#include "app/tunnel_wording.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/win32_text.h"
#include "service/endpoint.h"
#include "service/options.h"
#include "service/service_control_windows.h"
#include "service/tunnel_service.h"
#include "tunnel/engine.h"
#include "tunnel/leftovers.h"

namespace {

quorlin::service::Endpoint* consoleEndpoint = nullptr;

BOOL WINAPI onConsoleEnd(DWORD) {
    if (consoleEndpoint != nullptr)
        consoleEndpoint->stop();
    return TRUE;
}

std::wstring argumentsFor(const quorlin::service::ServiceOptions& options) {
    return L" --pipe \"" + quorlin::toWide(options.address) + L"\" --interface " +
           quorlin::toWide(options.interfaceName);
}

int serve(const quorlin::service::ServiceOptions& options) {
    using namespace quorlin;
    tunnel::removeLeftovers(options.interfaceName, systemProcessRunner(), "Quorlin Service");
    auto endpoint = service::openEndpoint({options.address, options.group});
    if (!endpoint) {
        std::cerr << "quorlin-service: " << endpoint.error().message << "\n";
        return 1;
    }
    tunnel::Engine& engine = tunnel::systemTunnelEngine(appTunnelWording());
    service::TunnelService tunnels(engine, options.interfaceName);
    service::Endpoint& served = **endpoint;
    bool managed =
        service::runUnderServiceManager([&] { served.serve(tunnels); }, [&] { served.stop(); });
    if (!managed) {
        consoleEndpoint = &served;
        SetConsoleCtrlHandler(onConsoleEnd, TRUE);
        served.serve(tunnels);
        consoleEndpoint = nullptr;
    }
    (void)engine.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quorlin;
    auto options = service::parseServiceOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (auto status = service::exitBeforeServing(options))
        return *status;
    if (options->command == "install") {
        auto installed = service::installService(argumentsFor(*options));
        if (!installed)
            std::cerr << "quorlin-service: " << installed.error().message << "\n";
        return installed ? 0 : 1;
    }
    if (options->command == "uninstall") {
        auto removed = service::uninstallService();
        if (!removed)
            std::cerr << "quorlin-service: " << removed.error().message << "\n";
        return removed ? 0 : 1;
    }
    return serve(*options);
}
