// Pairing pings with pongs and smoothing their round trips.

#include "tunnel/round_trip.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorlin::tunnel {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;

// The first sample sets the smoothed value; each later one moves it by (sample - smoothed) / 8,
// while last simply holds the newest sample.
TEST(RoundTripSmoother, FirstSampleIsTakenAsItIsAndLaterOnesMoveAnEighth) {
    struct Case {
        const char* name;
        std::vector<microseconds> samples;
        microseconds smoothed;
        microseconds last;
    };
    // In "falls back" the value stands at 20 ms after the slow pong, and a third sample of 20 ms
    // differs by nothing, so it stays. In "two slow" it goes from 8 to 8 + 80 / 8 = 18 ms before
    // the last step, whose result needs microseconds.
    const Case cases[] = {
        {"one sample", {40ms}, 40ms, 40ms},
        {"steady", {20ms, 20ms, 20ms}, 20ms, 20ms},
        {"one slow pong", {10ms, 90ms}, 20ms, 90ms},  // 10 + (90 - 10) / 8
        {"falls back", {10ms, 90ms, 20ms}, 20ms, 20ms},
        {"two slow", {8ms, 88ms, 88ms}, 26750us, 88ms},  // 18 + (88 - 18) / 8 = 26.75
    };
    for (const auto& c : cases) {
        RoundTripSmoother smoother;
        for (auto sample : c.samples)
            smoother.add(sample);
        auto figure = smoother.current();
        ASSERT_TRUE(figure.has_value()) << c.name;
        EXPECT_EQ(figure->smoothed, c.smoothed) << c.name;
        EXPECT_EQ(figure->last, c.last) << c.name;
        EXPECT_EQ(figure->samples, static_cast<int64_t>(c.samples.size())) << c.name;
    }
}

TEST(RoundTripSmoother, HasNoFigureBeforeTheFirstSample) {
    EXPECT_FALSE(RoundTripSmoother().current().has_value());
}

TEST(RoundTripMeter, OnlyThePongOfTheWaitingPingMakesASample) {
    // An arbitrary fixed start: the meter is handed its times, so the test needs no sleeping.
    const auto t0 = RoundTripMeter::time_point(1h);
    RoundTripMeter meter;
    meter.pongReceived("keepalive", t0);  // unsolicited
    EXPECT_FALSE(meter.current().has_value());

    meter.pingSent("keepalive", t0);
    meter.pongReceived("other", t0 + 5ms);  // someone else's payload
    EXPECT_FALSE(meter.current().has_value());
    meter.pongReceived("keepalive", t0 + 30ms);
    // If the repeat counted, last would be 90 ms and samples 2.
    meter.pongReceived("keepalive", t0 + 90ms);  // a repeat closes nothing
    auto figure = meter.current();
    ASSERT_TRUE(figure.has_value());
    EXPECT_EQ(figure->last, 30ms);
    EXPECT_EQ(figure->samples, 1);
}

TEST(RoundTripMeter, ANewerPingReplacesALostOneAndAFailedPingIsNotWaitedFor) {
    const auto t0 = RoundTripMeter::time_point(1h);
    RoundTripMeter meter;
    meter.pingSent("keepalive", t0);       // its pong never comes
    // Both pings carry the same payload, so the pong is matched to the newer one: 12 ms, not 5012
    // ms.
    meter.pingSent("keepalive", t0 + 5s);  // timed from here
    meter.pongReceived("keepalive", t0 + 5s + 12ms);
    EXPECT_EQ(meter.current()->last, 12ms);

    meter.pingSent("keepalive", t0 + 10s);
    meter.pingFailed();
    // Taking this pong would add a 1 ms sample and bring the count to 2.
    meter.pongReceived("keepalive", t0 + 10s + 1ms);
    EXPECT_EQ(meter.current()->samples, 1);
}

}  // namespace
}  // namespace quorlin::tunnel
