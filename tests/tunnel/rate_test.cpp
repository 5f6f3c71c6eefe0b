// Rate texts and the sampling window of GetStats.

#include <gtest/gtest.h>

#include "tests/fakes/fake_driver.h"
#include "tests/fakes/manual_clock.h"
#include "tests/fakes/test_engine.h"
#include "tunnel/windows_tunnel.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;

struct RateCase {
    const char* name;
    // In bytes per second.
    double rate;
    const char* text;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const RateCase& c, std::ostream* out) {
    *out << c.name;
}

class RateText : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateText, ShowsTheLargestFittingUnitUpToMegabytes) {
    EXPECT_EQ(tunnel::formatInstantRate(GetParam().rate), GetParam().text);
}

// The unit is chosen before rounding: 1023.6 is below 1024, so it stays in bytes and then rounds
// to "1024 B/s". Megabytes are the last unit, so 5 GB divided by 1024 * 1024 shows as 5120.0.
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
    FakeDriver driver;
    RecordingNetConfig net;
    FakeHostInfo host;
    ManualClock clock;
    TaskGroup callbacks;
    // Holds pointers to the members above, so it must stay the last one: built after them and
    // destroyed before them.
    tunnel::windowsTunnel record{tunnel::Config{},
                                 {&driver, &net, &host, &clock, &callbacks, tunnel::Timing{}}};
};

// The byte counters are read live, while a rate needs a longer window than these 300 ms.
TEST_F(StatsWindow, EarlyCallAnswersZeroRatesWithFreshCounters) {
    record.rxBytes += 4096;
    clock.advance(300ms);
    auto stats = record.GetStats();
    EXPECT_EQ(stats.RxBytes, 4096);
    EXPECT_EQ(stats.RxRate, "0 KB/s");
    EXPECT_EQ(stats.TxRate, "0 KB/s");
}

TEST_F(StatsWindow, FirstSampleCountsFromBringUp) {
    record.rxBytes += 4096;
    clock.advance(2s);
    auto stats = record.GetStats();
    // 4096 bytes over the 2 s since the record was made are 2048 B/s.
    EXPECT_EQ(stats.RxRate, "2.0 KB/s");
    EXPECT_EQ(stats.TxRate, "0 KB/s");
}

TEST_F(StatsWindow, CallsInsideTheWindowKeepTheLastRates) {
    record.txBytes += 500;
    clock.advance(1s);
    EXPECT_EQ(record.GetStats().TxRate, "500 B/s");
    record.txBytes += 100000;
    clock.advance(500ms);
    auto inside = record.GetStats();
    EXPECT_EQ(inside.TxBytes, 100500);
    EXPECT_EQ(inside.TxRate, "500 B/s");
    clock.advance(500ms);  // 1 s since the last sample
    // The call at 500 ms took no sample, so this one spans the full second: 100000 / 1024 = 97.66.
    EXPECT_EQ(record.GetStats().TxRate, "97.7 KB/s");
    clock.advance(1s);
    EXPECT_EQ(record.GetStats().TxRate, "0 KB/s") << "no traffic";
}

}  // namespace
}  // namespace quorlin::test
