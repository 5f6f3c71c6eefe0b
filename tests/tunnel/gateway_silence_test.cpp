// When a gateway's silence to pings is a lost link.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tunnel/gateway_silence.h"

namespace quorlin::test {
namespace {

using namespace std::chrono_literals;
using tunnel::GatewaySilence;

// One event at a second of the channel's life.
struct Event {
    enum Kind { Ping, Pong } kind;
    int second;
};

Clock::time_point at(int second) {
    return Clock::time_point(std::chrono::hours(1)) + std::chrono::seconds(second);
}

// Pings every five seconds from `from` up to `to`, both included.
std::vector<Event> pings(int from, int to) {
    std::vector<Event> events;
    for (int second = from; second <= to; second += 5)
        events.push_back({Event::Ping, second});
    return events;
}

std::vector<Event> operator+(std::vector<Event> a, const std::vector<Event>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(GatewaySilence, ThirtySecondsWithoutAPongAfterAnAnswerIsALostLink) {
    struct Case {
        std::string name;
        std::vector<Event> events;
        int askedAt;
        bool lost;
    };
    const std::vector<Event> answeredAtFive = pings(5, 5) + std::vector<Event>{{Event::Pong, 5}};
    for (const Case& c : {
             Case{"answered, then silent for 30 s", answeredAtFive + pings(10, 30), 35, true},
             Case{"answered, then silent for 29 s", answeredAtFive + pings(10, 30), 34, false},
             Case{"never answered, ten minutes of pings", pings(5, 600), 600, false},
             Case{"answered again before the limit",
                  answeredAtFive + pings(10, 25) + std::vector<Event>{{Event::Pong, 26}} +
                      pings(30, 50),
                  55, false},
             // The client itself paused (a sleeping machine): one ping since the pong proves
             // nothing about the gateway.
             Case{"silent, but only one ping went out", answeredAtFive + pings(10, 10), 3600,
                  false},
             Case{"silent, and two pings went out", answeredAtFive + pings(10, 15), 3600, true},
         }) {
        GatewaySilence silence(30s);
        for (const Event& e : c.events) {
            if (e.kind == Event::Ping)
                silence.pingSent();
            else
                silence.pongReceived(at(e.second));
        }
        EXPECT_EQ(silence.isLost(at(c.askedAt)), c.lost) << c.name;
    }
}

TEST(GatewaySilence, AnyPongCountsAsAnAnswer) {
    GatewaySilence silence(30s);
    EXPECT_FALSE(silence.hasAnswered());
    silence.pingSent();
    EXPECT_FALSE(silence.hasAnswered());
    silence.pongReceived(at(1));
    EXPECT_TRUE(silence.hasAnswered());
}

}  // namespace
}  // namespace quorlin::test
