// Rate texts and the sampling window of a tunnel's traffic meter.

#include <gtest/gtest.h>

#include "tests/fakes/manual_clock.h"
#include "tunnel/timing.h"
#include "tunnel/traffic_meter.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;

// One row of the table: name becomes the test's suffix through the name generator, so it must be
// unique and hold only letters and digits.
struct RateCase {
    const char* name;
    double rate;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in a failure, not the
// raw bytes of the struct.
void PrintTo(const RateCase& c, std::ostream* out) {
    *out << c.name;
}

class RateText : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateText, Formats) {
    EXPECT_EQ(tunnel::formatInstantRate(GetParam().rate), GetParam().text);
}

// The unit is chosen before rounding: 1023.6 is below 1024, so it stays in bytes and rounds to
// "1024 B/s", not "1.0 KB/s". MB/s is the largest unit, so 5 GiB per second reads 5120.0 MB/s.
INSTANTIATE_TEST_SUITE_P(
    Cases, RateText,
    ::testing::Values(RateCase{"Zero", 0, "0 KB/s"}, RateCase{"Negative", -5, "0 KB/s"},
                      RateCase{"Bytes", 500, "500 B/s"},
                      RateCase{"RoundsUpBelowAKilobyte", 1023.6, "1024 B/s"},
                      RateCase{"OneKilobyte", 1024, "1.0 KB/s"},
                      RateCase{"Kilobytes", 2048, "2.0 KB/s"},
                      RateCase{"Megabytes", 1.5 * 1024 * 1024, "1.5 MB/s"},
                      RateCase{"NoLargerUnit", 5.0 * 1024 * 1024 * 1024, "5120.0 MB/s"}),
    [](const auto& info) { return info.param.name; });

class StatsWindow : public ::testing::Test {
  protected:
    // Declared before the meter, because members are built in order and the meter's constructor
    // takes the clock.
    ManualClock clock;
    tunnel::TrafficMeter meter{clock, tunnel::kRateWindow};
};

TEST_F(StatsWindow, EarlyCallAnswersZeroRatesWithFreshCounters) {
    meter.countReceived(4096);
    clock.advance(300ms);
    auto stats = meter.stats();
    EXPECT_EQ(stats.rxBytes, 4096);
    EXPECT_EQ(stats.rxRate, "0 KB/s");
    EXPECT_EQ(stats.txRate, "0 KB/s");
}

TEST_F(StatsWindow, FirstSampleCountsFromBringUp) {
    meter.countReceived(4096);
    clock.advance(2s);
    auto stats = meter.stats();
    // 4096 bytes over the 2 s that really passed are 2048 B/s; the divisor is the elapsed time,
    // not the window's length.
    EXPECT_EQ(stats.rxRate, "2.0 KB/s");
    EXPECT_EQ(stats.txRate, "0 KB/s");
}

TEST_F(StatsWindow, CallsInsideTheWindowKeepTheLastRates) {
    meter.countSent(500);
    clock.advance(1s);
    EXPECT_EQ(meter.stats().txRate, "500 B/s");
    meter.countSent(100000);
    clock.advance(500ms);
    // This call must not take a sample. If it did, it would use up the 100000 bytes and the next
    // call would read zero, where 100000 / 1024 over the full second gives 97.7 KB/s.
    auto inside = meter.stats();
    EXPECT_EQ(inside.txBytes, 100500);
    EXPECT_EQ(inside.txRate, "500 B/s");
    clock.advance(500ms);  // 1 s since the last sample
    EXPECT_EQ(meter.stats().txRate, "97.7 KB/s");
    clock.advance(1s);
    EXPECT_EQ(meter.stats().txRate, "0 KB/s") << "no traffic";
}

}  // namespace
}  // namespace quorlin::test
