// The keep-alive interval a configuration asks for, within its bounds.

#include <gtest/gtest.h>

#include <climits>

#include "tunnel/config.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;

// Runs pingIntervalOf over a table of seconds: zero and negatives take the fallback, 1 to 4 rise
// to 5s, and anything above 300 is cut to 300s.
TEST(PingInterval, KeepAliveSecondsWithinBoundsOrTheEnginesOwn) {
    struct Case {
        int keepAliveSec;
        std::chrono::milliseconds expected;
    };
    for (const Case& c : {Case{0, 40ms}, Case{-3, 40ms}, Case{1, 5s}, Case{4, 5s}, Case{5, 5s},
                          Case{25, 25s}, Case{300, 300s}, Case{301, 300s}, Case{INT_MAX, 300s}}) {
        // The 40ms fallback lies below the 5s floor, so it must come back unclamped.
        tunnel::Config cfg;
        cfg.keepAliveSec = c.keepAliveSec;
        EXPECT_EQ(tunnel::pingIntervalOf(cfg, 40ms), c.expected) << c.keepAliveSec;
    }
}

}  // namespace
}  // namespace quorlin::test
