// The desktop's reads of App (the tray's poll, the figures, the diagnostics) while connects,
// disconnects, link events and log lines come from other threads.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/log.h"
#include "tests/support/session_fixture.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;

class DesktopPresenceConcurrency : public test::SessionTest {};

TEST_F(DesktopPresenceConcurrency, ReadsRunBesideConnectsDisconnectsAndEvents) {
    t.timing.heartbeatTick = 1h;
    start();
    std::atomic<int> events{0};
    app->setLinkListener({[&] { ++events; }, [&] { ++events; }, {}, {}});
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!done) {
                ClientPresence now = app->presence();
                (void)now;
                (void)app->GetLatencyFigures();
                (void)app->GetDiagnostics();
                (void)app->gatewayForConnect();
                logLine("Quorlin Client", "reader");
            }
        });
    }
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(connect()["success"], true);
        if (round % 2 == 0)
            app->DisconnectTunnel();
        else
            app->handleConnectionBroken("链路中断");
    }
    std::thread listener([&] { app->setLinkListener({}); });
    listener.join();
    done = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_FALSE(app->presence().connected);
    EXPECT_GE(app->GetDiagnostics()["lines"].size(), 1u);
}

}  // namespace
}  // namespace quorlin
