// The ring of recent log lines and its feed from the process's log.

#include "app/log_ring.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/log.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

TEST(LogRing, KeepsTheNewestLinesInOrderUpToItsCapacity) {
    LogRing ring(3);
    const auto t0 = system_clock::time_point(1000s);
    for (int i = 1; i <= 5; ++i)
        ring.add(t0 + i * 1s, "line " + std::to_string(i) + "\n");
    auto lines = ring.recent();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].line, "line 3");
    EXPECT_EQ(lines[2].line, "line 5");
    EXPECT_EQ(lines[0].time, t0 + 3s);
}

TEST(LogRing, HoldsAThousandByDefault) {
    LogRing ring;
    for (int i = 0; i < 1005; ++i)
        ring.add(system_clock::time_point(), std::to_string(i));
    auto lines = ring.recent();
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front().line, "5");
    EXPECT_EQ(lines.back().line, "1004");
}

TEST(LogRingTap, TakesTheLinesTheProcessWritesWithTheirTimeWhateverTheSink) {
    std::vector<std::string> sunk;
    setLogSink([&](const std::string& line) { sunk.push_back(line); });
    LogRing ring;
    {
        LogRingTap tap(ring, [] { return system_clock::time_point(1766129701123ms); });
        logLine("Quorlin Client", "第一行");
        logLine("Quorlin Tunnel", "second");
    }
    logLine("Quorlin Client", "after the tap");
    setLogSink({});

    auto lines = ring.recent();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].line, "[Quorlin Client] 第一行");
    EXPECT_EQ(lines[1].line, "[Quorlin Tunnel] second");
    EXPECT_EQ(logTimeText(lines[0].time), "2025-12-19 07:35:01.123Z");
    EXPECT_EQ(sunk.size(), 3u) << "the sink still gets every line";
}

TEST(LogRingTap, LinesFromManyThreadsAreAllKept) {
    LogRing ring;
    setLogSink([](const std::string&) {});
    {
        LogRingTap tap(ring);
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([t] {
                for (int i = 0; i < 100; ++i)
                    logLine("T", std::to_string(t) + ":" + std::to_string(i));
            });
        for (auto& writer : writers)
            writer.join();
    }
    setLogSink({});
    EXPECT_EQ(ring.recent().size(), 400u);
}

TEST(LogTimeText, FormatsUtcToTheMillisecond) {
    struct Case {
        system_clock::time_point time;
        const char* text;
    };
    const Case cases[] = {
        {system_clock::time_point(0ms), "1970-01-01 00:00:00.000Z"},
        {system_clock::time_point(951782400000ms + 86399999ms), "2000-02-29 23:59:59.999Z"},
        {system_clock::time_point(-1ms), "1969-12-31 23:59:59.999Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logTimeText(c.time), c.text);
}

}  // namespace
}  // namespace quorlin
