// The services of the running system; each one's platform file lies behind its header.

#include "app/app.h"
#include "app/outbound_flows.h"
#include "platform/http.h"
#include "platform/clock.h"
#include "tunnel/engine.h"
#include "platform/privileges.h"

namespace quorlin {

AppServices systemAppServices() {
    AppServices services;
    services.workDir = ".";
    services.host = &systemHostInfo();
    services.secrets = &userSecretProtector();
    services.urls = &systemUrlOpener();
    services.http = &systemHttpClient();
    services.checkAdmin = [] { return CheckAdminPrivileges(); };
    services.engine = &tunnel::systemTunnelEngine();
    services.connections = &systemConnectionTable();
    services.clock = &systemClock();
    return services;
}

std::unique_ptr<App> NewApp() {
    return NewApp(systemAppServices());
}

}  // namespace quorlin
