#include "app/backoff.h"

#include <gtest/gtest.h>

#include <set>

namespace quorlin {
namespace {

using std::chrono::milliseconds;

TEST(Backoff, WaitsDoubleFromOneSecondUpToThirty) {
    Backoff backoff(BackoffPolicy{}, [] { return 0.0; });
    const long long expected[] = {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000, 30000};
    for (int attempt = 1; attempt <= 10; ++attempt) {
        EXPECT_EQ(backoff.delayBefore(attempt), milliseconds(expected[attempt - 1]))
            << "attempt " << attempt;
        EXPECT_EQ(backoff.nominalBefore(attempt), milliseconds(expected[attempt - 1]));
    }
    EXPECT_EQ(backoff.delayBefore(1000), milliseconds(30000)) << "no overflow far out";
}

struct JitterCase {
    const char* name;
    double chance;
    int attempt;
    long long expectedMs;
};

class BackoffJitter : public ::testing::TestWithParam<JitterCase> {};

TEST_P(BackoffJitter, TakesUpToAFifthOffTheNominalWait) {
    Backoff backoff(BackoffPolicy{}, [chance = GetParam().chance] { return chance; });
    EXPECT_EQ(backoff.delayBefore(GetParam().attempt), milliseconds(GetParam().expectedMs));
}

INSTANTIATE_TEST_SUITE_P(Cases, BackoffJitter,
                         ::testing::Values(JitterCase{"NoneOffTheFirst", 0.0, 1, 1000},
                                           JitterCase{"HalfOffTheThird", 0.5, 3, 3600},
                                           JitterCase{"AlmostAllOfTheCeiling", 0.99999, 9, 24001},
                                           JitterCase{"OutOfRangeIsClamped", 7.0, 2, 1600}),
                         [](const auto& info) { return info.param.name; });

TEST(Backoff, TheSystemsChanceStaysWithinTheBoundsAndVaries) {
    Backoff backoff(BackoffPolicy{}, systemJitterSource());
    std::set<long long> seen;
    for (int i = 0; i < 200; ++i) {
        auto wait = backoff.delayBefore(6);
        ASSERT_GE(wait, milliseconds(24000));
        ASSERT_LE(wait, milliseconds(30000));
        seen.insert(wait.count());
    }
    EXPECT_GT(seen.size(), 20u) << "waits of many clients must not line up";
}

}  // namespace
}  // namespace quorlin
