// The window's service engine under concurrent use: status polls, a lost link whose callback
// stops the tunnel (as App's reaction does), and reconnects, all at once; nothing deadlocks
// and the service ends with no tunnel.

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app/service_tunnel_engine.h"
#include "service/endpoint.h"
#include "tests/fakes/fake_tunnel_engine.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace quorlin {
namespace {

TEST(ServiceTunnelEngineConcurrency, PollsLostLinksAndRestartsTogether) {
    test::TempDir dir;
    test::FakeTunnelEngine fake;
    service::TunnelService tunnels(fake);
    group* own = ::getgrgid(::getegid());
    auto endpoint = service::openEndpoint({dir.file("s.sock"), own ? own->gr_name : "root"});
    ASSERT_TRUE(endpoint.ok()) << endpoint.error().message;
    std::thread server([&] { (*endpoint)->serve(tunnels); });

    {
        std::atomic<int> lost{0};  // before the engine: its callbacks end with it
        ServiceTunnelEngine engine(
            [path = dir.file("s.sock")] { return service::connectToEndpoint(path); });
        auto start = [&] {
            tunnel::Config cfg;
            cfg.address = "10.8.0.5";
            cfg.onDisconnect = [&](const Error&) {
                ++lost;
                (void)engine.stop();
            };
            return engine.start(cfg).ok();
        };
        ASSERT_TRUE(start());

        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
        std::vector<std::thread> workers;
        for (int i = 0; i < 3; ++i) {
            workers.emplace_back([&] {
                while (std::chrono::steady_clock::now() < until)
                    (void)engine.currentStats();
            });
        }
        workers.emplace_back([&] {
            while (std::chrono::steady_clock::now() < until) {
                fake.loseLink("链路中断");
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        workers.emplace_back([&] {
            while (std::chrono::steady_clock::now() < until) {
                (void)start();
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
        for (auto& worker : workers)
            worker.join();
        EXPECT_GT(lost.load(), 0);
        EXPECT_TRUE(engine.stop().ok());
    }
    EXPECT_TRUE(test::waitUntil([&] { return !fake.running(); }));
    (*endpoint)->stop();
    server.join();
}

}  // namespace
}  // namespace quorlin
