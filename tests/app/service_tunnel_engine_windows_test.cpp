// The service's named pipe on Windows (run under Wine): the protocol round-trips start, stats
// and stop with a fake engine; the window refuses a pipe that SYSTEM does not own; a second
// service cannot take the name; interactive users may not create pipe instances.

#include <gtest/gtest.h>

#include <windows.h>

#include <thread>

#include "app/service_tunnel_engine.h"
#include "platform/win32_text.h"
#include "service/endpoint.h"
#include "service/pipe_security_windows.h"
#include "tests/fakes/fake_tunnel_engine.h"

namespace quorlin::service {
namespace {

bool runsUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string uniquePipeName(const char* what) {
    return "\\\\.\\pipe\\quorlin-test-" + std::string(what) + "-" +
           std::to_string(GetCurrentProcessId());
}

TEST(ServicePipe, StartStatsStopRoundTripOverThePipe) {
    test::FakeTunnelEngine fake;
    TunnelService tunnels(fake);
    std::string name = uniquePipeName("round-trip");
    auto endpoint = openEndpoint({name, ""});
    ASSERT_TRUE(endpoint.ok()) << endpoint.error().message;
    std::thread server([&] { (*endpoint)->serve(tunnels); });

    {
        ServiceTunnelEngine engine([name] { return connectToEndpoint(name); });
        ASSERT_TRUE(engine.reachable());
        tunnel::Config cfg;
        cfg.interfaceName = "Quorlin";
        cfg.address = "10.8.0.4";
        cfg.routes = {"10.8.0.0/16"};
        cfg.dataChannelURL =
            "wss://vpn.example.test/api/v1/client/tunnel-ws?vip=10.8.0.4&uuid=u&token=t";
        auto started = engine.start(cfg);
        ASSERT_TRUE(started.ok()) << started.error().message;
        EXPECT_EQ((*started)->interfaceName(), "Quorlin");
        EXPECT_EQ(fake.lastConfig().dataChannelURL, cfg.dataChannelURL);

        tunnel::Stats stats = engine.currentStats();
        EXPECT_EQ(stats.rxBytes, 4096);
        EXPECT_EQ(stats.txRate, "256 B/s");

        EXPECT_TRUE(engine.stop().ok());
        EXPECT_FALSE(fake.running());
        EXPECT_EQ(fake.stops(), 1);

        // The name is taken: a second service fails instead of sharing it. Wine does not
        // honour FILE_FLAG_FIRST_PIPE_INSTANCE (nor pipe DACLs), so only Windows is asked.
        if (!runsUnderWine()) {
            EXPECT_FALSE(openEndpoint({name, ""}).ok());
        }
    }
    (*endpoint)->stop();
    server.join();
}

TEST(ServicePipe, APipeNotOwnedBySystemIsNeverSpokenTo) {
    std::string name = uniquePipeName("impostor");
    // A pipe with the default security: owned by whoever runs the test, not SYSTEM.
    HANDLE impostor = CreateNamedPipeW(toWide(name).c_str(), PIPE_ACCESS_DUPLEX,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(impostor, INVALID_HANDLE_VALUE);
    auto connected = connectToEndpoint(name);
    EXPECT_FALSE(connected.ok());
    if (!connected.ok()) {
        EXPECT_TRUE(connected.error().is(ErrorKind::Refused)) << connected.error().message;
    }
    CloseHandle(impostor);
}

TEST(ServicePipe, InteractiveUsersReadAndWriteButCannotCreateInstances) {
    DWORD rights = interactiveUserPipeRights();
    EXPECT_EQ(rights & FILE_CREATE_PIPE_INSTANCE, 0u);
    EXPECT_EQ(rights & FILE_READ_DATA, static_cast<DWORD>(FILE_READ_DATA));
    EXPECT_EQ(rights & FILE_WRITE_DATA, static_cast<DWORD>(FILE_WRITE_DATA));
    EXPECT_EQ(rights & WRITE_DAC, 0u);
    std::wstring text = pipeSecurityText();
    EXPECT_EQ(text.rfind(L"O:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;", 0), 0u);
    EXPECT_NE(text.find(L";;;IU)"), std::wstring::npos);
    EXPECT_EQ(text.find(L"WD"), std::wstring::npos);  // nothing for everyone
}

}  // namespace
}  // namespace quorlin::service
