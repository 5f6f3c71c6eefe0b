// The services of the running Windows system.
//
// The tunnel engine has no Windows layers yet (driver table, netsh/route, data channel over
// Winsock), so `engine` stays null. Only ConnectTunnel would reach it, and only from the page,
// which this build cannot show (the shell has no WebView2 host); the shut-down hook stops the
// engine only after a connection that cannot happen here.

#include "app/app.h"
#include "app/outbound_flows.h"
#include "platform/http.h"
#include "tunnel/clock.h"
#include "tunnel/privileges.h"

namespace quorlin {

AppServices systemAppServices() {
    AppServices services;
    services.workDir = ".";
    services.host = &systemHostInfo();
    services.secrets = &userSecretProtector();
    services.urls = &systemUrlOpener();
    services.http = &systemHttpClient();
    services.checkAdmin = [] { return tunnel::CheckAdminPrivileges(); };
    services.engine = nullptr;
    services.connections = &systemConnectionTable();
    services.clock = &tunnel::systemClock();
    return services;
}

std::unique_ptr<App> NewApp() {
    return NewApp(systemAppServices());
}

}  // namespace quorlin
