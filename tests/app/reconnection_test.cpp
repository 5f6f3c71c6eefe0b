#include "app/reconnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/fakes/manual_retry_timer.h"

namespace quorlin {
namespace {

using std::chrono::milliseconds;

struct LoopRun {
    test::ManualRetryTimer timer;
    Backoff backoff{BackoffPolicy{}, [] { return 0.0; }};
    std::vector<int> waited;     // attempt numbers announced before their waits
    std::vector<int> attempted;  // attempts made

    ReconnectEnd go(std::vector<AttemptResult> results, std::stop_source cancel = {},
                    int firstAttempt = 1, WaitShortener* shortener = nullptr) {
        ReconnectSteps steps;
        steps.waiting = [&](int attempt, milliseconds) { waited.push_back(attempt); };
        steps.attempt = [&, results](int attempt) {
            attempted.push_back(attempt);
            size_t at = std::min(static_cast<size_t>(attempt - 1), results.size() - 1);
            return results[at];
        };
        return runReconnection(backoff, timer, firstAttempt, kReconnectAttemptLimit,
                               cancel.get_token(), steps, shortener);
    }
};

// Ends each wait it holds at once when `cuts` is set; otherwise only counts what it is given.
struct CuttingShortener final : WaitShortener {
    explicit CuttingShortener(bool cuts) : cuts(cuts) {}
    void hold(std::stop_source wait) override {
        ++held;
        if (cuts)
            wait.request_stop();
    }
    void release() override { ++released; }

    bool cuts;
    std::atomic<int> held = 0;
    std::atomic<int> released = 0;
};

// A cut wait goes on to the attempt it was waiting for, numbered as ever, with the same waits
// asked of the timer; the clock shows that none of them ran its course.
TEST(ReconnectionLoop, AWaitCutShortGoesOnToItsAttemptWithTheBackoffUnchanged) {
    LoopRun run;
    run.timer.hold();  // a wait that is not cut would block
    CuttingShortener cutting(true);
    EXPECT_EQ(run.go({AttemptResult::Retry, AttemptResult::Retry, AttemptResult::Connected}, {}, 1,
                     &cutting),
              ReconnectEnd::Reconnected);
    EXPECT_EQ(run.attempted, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(run.waited, run.attempted);
    EXPECT_EQ(run.timer.delays(), (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000),
                                                             milliseconds(4000)}));
    EXPECT_EQ(run.timer.clock.now(), test::ManualClock().now());
    EXPECT_EQ(cutting.held, 3);
    EXPECT_EQ(cutting.released, 3);
}

TEST(ReconnectionLoop, ACancelDuringAWaitThatMayBeCutStillEndsTheRun) {
    LoopRun run;
    run.timer.hold();
    CuttingShortener watching(false);
    std::stop_source cancel;
    std::jthread canceller([&] {
        if (run.timer.waitForWaits(1))
            cancel.request_stop();
    });
    EXPECT_EQ(run.go({AttemptResult::Retry}, cancel, 1, &watching), ReconnectEnd::Cancelled);
    EXPECT_TRUE(run.attempted.empty());
    EXPECT_EQ(watching.released, 1) << "a cancelled wait lets go of the shortener too";
}

TEST(ReconnectionLoop, GivesUpAfterTenAttemptsWaitingOneTwoFourUpToThirtySeconds) {
    LoopRun run;
    EXPECT_EQ(run.go({AttemptResult::Retry}), ReconnectEnd::GaveUp);
    EXPECT_EQ(run.attempted, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(run.waited, run.attempted);
    std::vector<milliseconds> expected;
    for (long long ms : {1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000, 30000})
        expected.push_back(milliseconds(ms));
    EXPECT_EQ(run.timer.delays(), expected);
    EXPECT_EQ(run.timer.clock.now() - test::ManualClock().now(), milliseconds(181000));
}

// A run that goes on from an earlier one (its link came back and died at once) keeps that
// run's longer waits and its limit.
TEST(ReconnectionLoop, ALaterFirstAttemptKeepsItsWaitAndTheLimit) {
    LoopRun goesOn;
    EXPECT_EQ(goesOn.go({AttemptResult::Retry}, {}, 4), ReconnectEnd::GaveUp);
    EXPECT_EQ(goesOn.attempted, (std::vector<int>{4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(goesOn.timer.delays().front(), milliseconds(8000));

    LoopRun spent;
    EXPECT_EQ(spent.go({AttemptResult::Connected}, {}, kReconnectAttemptLimit + 1),
              ReconnectEnd::GaveUp);
    EXPECT_TRUE(spent.waited.empty());
    EXPECT_TRUE(spent.attempted.empty());
}

TEST(ReconnectionLoop, EndsAtTheFirstAttemptThatConnectsOrEndsTheSession) {
    LoopRun connects;
    EXPECT_EQ(connects.go({AttemptResult::Retry, AttemptResult::Retry, AttemptResult::Connected}),
              ReconnectEnd::Reconnected);
    EXPECT_EQ(connects.attempted, (std::vector<int>{1, 2, 3}));

    LoopRun ends;
    EXPECT_EQ(ends.go({AttemptResult::Retry, AttemptResult::Final, AttemptResult::Connected}),
              ReconnectEnd::Ended);
    EXPECT_EQ(ends.attempted, (std::vector<int>{1, 2}));
}

TEST(ReconnectionLoop, ACancelDuringAWaitEndsItWithoutAnAttempt) {
    LoopRun run;
    run.timer.hold();
    std::stop_source cancel;
    ReconnectEnd end = ReconnectEnd::GaveUp;
    std::thread loop([&] { end = run.go({AttemptResult::Retry}, cancel); });
    ASSERT_TRUE(run.timer.waitForWaits(1));
    run.timer.release();
    ASSERT_TRUE(run.timer.waitForWaits(2));
    cancel.request_stop();
    loop.join();
    EXPECT_EQ(end, ReconnectEnd::Cancelled);
    EXPECT_EQ(run.attempted, (std::vector<int>{1}));
}

TEST(ReconnectionLoop, ARunCalledOffBeforeItBeginsAnnouncesNothing) {
    LoopRun run;
    std::stop_source cancel;
    cancel.request_stop();
    EXPECT_EQ(run.go({AttemptResult::Connected}, cancel), ReconnectEnd::Cancelled);
    EXPECT_TRUE(run.waited.empty());
    EXPECT_TRUE(run.attempted.empty());
}

TEST(ReconnectionLoop, ACancelDuringAnAttemptWinsOverItsSuccess) {
    LoopRun run;
    std::stop_source cancel;
    ReconnectSteps steps;
    steps.attempt = [&](int) {
        cancel.request_stop();
        return AttemptResult::Connected;
    };
    EXPECT_EQ(runReconnection(run.backoff, run.timer, 1, kReconnectAttemptLimit, cancel.get_token(),
                              steps),
              ReconnectEnd::Cancelled);
}

}  // namespace
}  // namespace quorlin
