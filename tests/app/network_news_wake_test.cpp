#include "app/network_news_wake.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/fakes/fake_host_watcher.h"
#include "tests/support/wait.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;

constexpr auto kQuiet = 20ms;
constexpr auto kLongest = 60ms;

TEST(NetworkNewsWake, ABurstDuringAHeldWaitEndsItOnceSettled) {
    test::FakeHostWatcher news;
    NetworkNewsWake wake(&news, kQuiet, kLongest);
    std::stop_source wait;
    wake.hold(wait);
    news.changeNetwork();
    news.changeNetwork();
    EXPECT_TRUE(test::waitUntil([&] { return wait.stop_requested(); }));

    // Released, the next wait is not ended by news that came before it.
    wake.release();
    news.changeNetwork();
    std::stop_source next;
    wake.hold(next);
    std::this_thread::sleep_for(kLongest * 5);
    EXPECT_FALSE(next.stop_requested());
}

TEST(NetworkNewsWake, WithoutAWatcherNoWaitIsEnded) {
    NetworkNewsWake wake(nullptr, kQuiet, kLongest);
    std::stop_source wait;
    wake.hold(wait);
    std::this_thread::sleep_for(kLongest * 2);
    EXPECT_FALSE(wait.stop_requested());
    wake.release();
}

}  // namespace
}  // namespace quorlin
