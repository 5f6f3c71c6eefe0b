// The grades and texts of latency figures.

#include "app/latency.h"

#include <gtest/gtest.h>

namespace quorlin {
namespace {

using namespace std::chrono_literals;
using std::chrono::microseconds;

TEST(Latency, GradesAndTextsAtTheThresholds) {
    struct Case {
        std::optional<microseconds> latency;
        const char* grade;
        const char* text;
    };
    const Case cases[] = {
        {std::nullopt, "unmeasured", "—"}, {0us, "good", "0 ms"},     {12400us, "good", "12 ms"},
        {59999us, "good", "60 ms"},  // shown rounded, graded as measured
        {60ms, "fair", "60 ms"},           {149ms, "fair", "149 ms"}, {150ms, "poor", "150 ms"},
        {2s, "poor", "2000 ms"},
    };
    for (const auto& c : cases) {
        auto shown = c.latency ? std::to_string(c.latency->count()) + "us" : "none";
        EXPECT_STREQ(latencyGradeKey(gradeLatency(c.latency)), c.grade) << shown;
        EXPECT_EQ(latencyText(c.latency), c.text) << shown;
    }
}

}  // namespace
}  // namespace quorlin
