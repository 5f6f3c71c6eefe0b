#pragma once
// Tasks of their own that the owner can account for: every task started here is joined by
// `joinAll` (and by the destructor), so none outlives the objects it uses.

#include <functional>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

namespace quorlin {

class TaskGroup {
  public:
    TaskGroup() = default;
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    ~TaskGroup() { joinAll(); }

    // Runs `task` on a thread of its own. Finished threads are reaped on the next spawn. False
    // when no thread could be had: the task does not run, and the process goes on.
    bool spawn(std::function<void()> task) {
        std::lock_guard lock(mu_);
        reapFinished();
        auto& slot = tasks_.emplace_back();
        try {
            slot.thread = std::thread([&slot, task = std::move(task)] {
                task();
                std::lock_guard done(slot.mu);
                slot.finished = true;
            });
        } catch (const std::system_error&) {
            tasks_.pop_back();
            return false;
        }
        return true;
    }

    // Waits for every task started so far, including tasks that they start meanwhile.
    void joinAll() {
        for (;;) {
            std::list<Slot> taken;
            {
                std::lock_guard lock(mu_);
                if (tasks_.empty())
                    return;
                taken.splice(taken.end(), tasks_);
            }
            for (auto& slot : taken) {
                if (slot.thread.joinable())
                    slot.thread.join();
            }
        }
    }

  private:
    struct Slot {
        std::thread thread;
        std::mutex mu;
        bool finished = false;  // guarded by mu
    };

    void reapFinished() {
        for (auto it = tasks_.begin(); it != tasks_.end();) {
            bool finished;
            {
                std::lock_guard done(it->mu);
                finished = it->finished;
            }
            if (finished) {
                it->thread.join();
                it = tasks_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mu_;
    std::list<Slot> tasks_;  // guarded by mu_; list keeps slots in place while threads run
};

}  // namespace quorlin
