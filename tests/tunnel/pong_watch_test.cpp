// The check ping's pong: only its own payload answers it, a silent gateway misses the limit,
// and close ends a wait at once.

#include <gtest/gtest.h>

#include <thread>

#include "tunnel/pong_watch.h"

namespace quorlin::test {
namespace {

using std::chrono::milliseconds;
using tunnel::PongOutcome;
using tunnel::PongWatch;

// The pong comes in on a second thread after 20 ms, normally with the wait already blocked, so it
// has to wake the waiter; 5000 ms is only the ceiling.
TEST(PongWatch, ItsOwnPongAnswers) {
    PongWatch watch;
    watch.expect("check-1");
    std::thread gateway([&] {
        std::this_thread::sleep_for(milliseconds(20));
        watch.pongReceived("check-1");
    });
    EXPECT_EQ(watch.waitFor(milliseconds(5000)), PongOutcome::Answered);
    gateway.join();
}

TEST(PongWatch, APongAlreadyInBeforeTheWaitCounts) {
    PongWatch watch;
    watch.expect("check-1");
    watch.pongReceived("check-1");
    // A limit of zero leaves no time to block, so the answer can come only from the pong recorded
    // before the call.
    EXPECT_EQ(watch.waitFor(milliseconds(0)), PongOutcome::Answered);
}

TEST(PongWatch, OtherPongsDoNotAnswer) {
    PongWatch watch;
    watch.pongReceived("check-2");  // before anything was expected
    // The pong above must leave no trace: if it were kept, this call would find its payload
    // matching and the wait below would end as Answered.
    watch.expect("check-2");
    watch.pongReceived("keepalive");
    watch.pongReceived("check-1");
    auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(watch.waitFor(milliseconds(100)), PongOutcome::Missed);
    EXPECT_GE(std::chrono::steady_clock::now() - begun, milliseconds(100));
}

TEST(PongWatch, AnEarlierChecksPongDoesNotAnswerTheNext) {
    PongWatch watch;
    watch.expect("check-1");
    watch.pongReceived("check-1");
    ASSERT_EQ(watch.waitFor(milliseconds(0)), PongOutcome::Answered);
    // A new expectation clears the earlier answer, or this second wait would end as Answered
    // without a pong.
    watch.expect("check-2");
    EXPECT_EQ(watch.waitFor(milliseconds(30)), PongOutcome::Missed);
}

TEST(PongWatch, CancelEndsAWaitAtOnce) {
    PongWatch watch;
    watch.expect("check-1");
    std::thread closer([&] {
        std::this_thread::sleep_for(milliseconds(20));
        watch.cancel();
    });
    auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(watch.waitFor(milliseconds(10000)), PongOutcome::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, milliseconds(5000));
    closer.join();
    // Cancelling is final: a new expectation does not make the watch usable again.
    watch.expect("check-2");
    EXPECT_EQ(watch.waitFor(milliseconds(10000)), PongOutcome::Cancelled) << "and every later one";
}

}  // namespace
}  // namespace quorlin::test
