#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/bridge_dispatcher.h"
#include "tests/support/wait.h"

namespace quorlin {
namespace {

using namespace std::chrono_literals;

// Threads of this process, from /proc/self/task.
int threadCount() {
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return -1;
    int count = 0;
    while (dirent* entry = readdir(dir))
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

// A bound method that waits, like a call to a server that does not answer, until released.
struct Gate {
    std::mutex mu;
    std::condition_variable opened;
    bool open = false;  // guarded by mu

    std::string Wait() {
        std::unique_lock lock(mu);
        opened.wait(lock, [&] { return open; });
        return "done";
    }
    void release() {
        std::lock_guard lock(mu);
        open = true;
        opened.notify_all();
    }
};

// Replies as they arrive, from any thread.
struct Replies {
    std::mutex mu;
    std::vector<Json> list;  // guarded by mu

    BridgeDispatcher::Send sink() {
        return [this](const std::string& text) {
            std::lock_guard lock(mu);
            list.push_back(Json::parse(text));
        };
    }
    size_t count(bool ok) {
        std::lock_guard lock(mu);
        size_t n = 0;
        for (const auto& r : list)
            n += r["ok"] == ok;
        return n;
    }
    std::vector<Json> all() {
        std::lock_guard lock(mu);
        return list;
    }
};

std::string callText(int id, const std::string& method) {
    return Json{{"id", id}, {"method", method}, {"args", Json::array()}}.dump();
}

class BridgeDispatcherFlood : public ::testing::Test {
  protected:
    void SetUp() override { methods.bind("Wait", gate, &Gate::Wait); }
    void TearDown() override { gate.release(); }

    Gate gate;
    BoundTable methods;
    Replies replies;
};

TEST_F(BridgeDispatcherFlood, AThousandHangingCallsUseBoundedThreadsAndTheRestAreRefused) {
    constexpr int kCalls = 1000;
    constexpr size_t kTaken = BridgeDispatcher::kWorkers + BridgeDispatcher::kQueued;
    // A sanitizer's runtime starts a helper thread of its own with the first thread: let it.
    std::thread([] {}).join();
    int before = threadCount();
    ASSERT_GT(before, 0);
    {
        BridgeDispatcher dispatcher(methods);
        for (int id = 1; id <= kCalls; ++id)
            dispatcher.handle(callText(id, "Wait"), replies.sink());

        // The calls that could not be taken are answered at once, as refusals the page sees
        // as rejected promises; none of them waited for a thread.
        EXPECT_EQ(replies.count(false), kCalls - kTaken);
        EXPECT_EQ(replies.count(true), 0u);
        EXPECT_LE(threadCount(), before + static_cast<int>(BridgeDispatcher::kWorkers));
        for (const auto& r : replies.all()) {
            ASSERT_TRUE(r["error"].is_string());
            EXPECT_NE(r["error"].get<std::string>().find("Wait: refused"), std::string::npos)
                << r.dump();
        }

        gate.release();
        EXPECT_TRUE(test::waitUntil([&] { return replies.count(true) == kTaken; }, 20s));
        EXPECT_TRUE(dispatcher.finishWithin(5s));
    }
    EXPECT_EQ(replies.count(true), kTaken);
    EXPECT_EQ(threadCount(), before) << "the pool's threads end with the dispatcher";
}

TEST_F(BridgeDispatcherFlood, FinishingGivesUpOnCallsThatDoNotEndAndRefusesNewOnes) {
    BridgeDispatcher dispatcher(methods);
    dispatcher.handle(callText(1, "Wait"), replies.sink());
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(dispatcher.finishWithin(100ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);

    dispatcher.handle(callText(2, "Wait"), replies.sink());
    ASSERT_EQ(replies.count(false), 1u) << "a call after shutdown began is refused";
    gate.release();
    EXPECT_TRUE(dispatcher.finishWithin(5s));
    EXPECT_EQ(replies.count(true), 1u);
}

TEST_F(BridgeDispatcherFlood, CallsFromManyThreadsAreEachAnsweredOnce) {
    gate.release();
    constexpr int kThreads = 8;
    constexpr int kEach = 100;
    {
        BridgeDispatcher dispatcher(methods);
        std::vector<std::thread> senders;
        for (int t = 0; t < kThreads; ++t)
            senders.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i)
                    dispatcher.handle(callText(t * kEach + i + 1, "Wait"), replies.sink());
            });
        for (auto& s : senders)
            s.join();
        EXPECT_TRUE(dispatcher.finishWithin(20s));
    }
    auto all = replies.all();
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kEach));
    std::vector<int> seen(kThreads * kEach + 1, 0);
    for (const auto& r : all)
        ++seen[r["id"].get<int>()];
    for (int id = 1; id <= kThreads * kEach; ++id)
        EXPECT_EQ(seen[id], 1) << "call " << id;
}

}  // namespace
}  // namespace quorlin
