// IP Helper's notifications can be had and given back again and again, and a watch ends at
// once: the cancel waits for no notification that never comes. (Wine raises no change of its
// own, so what a change delivers is checked on Linux and by the reaction's tests.)

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "tunnel/network_watch.h"

namespace quorlin::test {
namespace {

TEST(NetworkWatchWindows, WatchesComeAndGoAtOnce) {
    std::atomic<int> changes{0};
    auto begun = std::chrono::steady_clock::now();
    for (int round = 0; round < 5; ++round) {
        auto watch = tunnel::watchNetworkChanges([&] { ++changes; });
        EXPECT_NE(watch, nullptr);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
}

}  // namespace
}  // namespace quorlin::test
