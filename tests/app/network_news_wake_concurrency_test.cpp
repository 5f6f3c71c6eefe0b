// Network news racing the waits that come and go and the end of the watch.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/network_news_wake.h"
#include "tests/fakes/fake_host_watcher.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;

TEST(NetworkNewsWakeConcurrency, NewsRacingHoldsReleasesAndTheEndOfTheWatch) {
    for (int round = 0; round < 8; ++round) {
        test::FakeHostWatcher news;
        std::atomic<bool> done = false;
        {
            NetworkNewsWake wake(&news, 1ms, 3ms);
            std::jthread reporter([&] {
                while (!done)
                    news.changeNetwork();
            });
            for (int wait = 0; wait < 50; ++wait) {
                std::stop_source source;
                wake.hold(source);
                std::this_thread::sleep_for(200us);
                wake.release();
            }
            done = true;
        }
        EXPECT_FALSE(news.watching());
        news.changeNetwork();  // after the watch: reaches nothing
    }
}

}  // namespace
}  // namespace quorlin
