// The refusal tally (what of a flood of refusals reaches the log) and the connection caps.

#include <gtest/gtest.h>

#include "service/connection_limits.h"
#include "service/refusal_tally.h"

namespace quorlin::service {
namespace {

using std::chrono::seconds;

TEST(RefusalTally, FirstWholeThenACountPerIntervalAndAtTheEnd) {
    RefusalTally tally(seconds(10));
    const auto t0 = RefusalTally::Clock::time_point{};
    struct Step {
        const char* source;
        int at;  // seconds after t0
        bool first;
        uint64_t heldBack;
    } steps[] = {
        // clang-format off
        {"a", 0, true, 0},
        {"a", 1, false, 0},
        {"a", 2, false, 0},
        {"b", 3, true, 0},    // another source is logged whole at once
        {"b", 4, false, 0},
        {"a", 10, false, 3},  // the interval since a's first line: this one and two before it
        {"a", 11, false, 0},
        {"a", 19, false, 0},
        {"a", 20, false, 3},
        {"a", 21, false, 0},
        // clang-format on
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.source) + " at " + std::to_string(s.at));
        auto note = tally.note(s.source, t0 + seconds(s.at));
        EXPECT_EQ(note.first, s.first);
        EXPECT_EQ(note.heldBack, s.heldBack);
    }
    EXPECT_EQ(tally.end("a"), 1u);
    EXPECT_EQ(tally.end("a"), 0u);
    EXPECT_TRUE(tally.note("a", t0 + seconds(22)).first);  // an ended source starts afresh
    auto rest = tally.endAll();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].first, "b");
    EXPECT_EQ(rest[0].second, 1u);
    EXPECT_EQ(tally.end("b"), 0u);
}

TEST(ConnectionLimits, CapsInTotalAndPerUser) {
    ConnectionLimits limits(ConnectionCaps{3, 2});
    EXPECT_TRUE(limits.tryTake(1000));
    EXPECT_TRUE(limits.tryTake(1000));
    EXPECT_FALSE(limits.tryTake(1000));  // per user
    EXPECT_TRUE(limits.tryTake(1001));
    EXPECT_FALSE(limits.tryTake(1002));  // in total
    limits.release(1000);
    EXPECT_TRUE(limits.tryTake(1002));   // the freed place
    EXPECT_FALSE(limits.tryTake(1001));  // in total again
    limits.release(4242);                // one never taken frees nothing
    EXPECT_FALSE(limits.tryTake(1000));
}

TEST(ConnectionLimits, CapsLeaveMostDescriptorsToTheTunnel) {
    struct Case {
        uint64_t descriptors;
        size_t total;
        size_t perUser;
    } cases[] = {
        {1024, 128, 8}, {524288, 128, 8}, {64, 16, 8}, {16, 4, 2}, {4, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptors);
        auto caps = capsForDescriptors(c.descriptors);
        EXPECT_EQ(caps.total, c.total);
        EXPECT_EQ(caps.perUser, c.perUser);
    }
}

}  // namespace
}  // namespace quorlin::service
