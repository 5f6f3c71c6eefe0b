#pragma once
// Threads started for short jobs (the disconnect callbacks) that the owner accounts for:
// finished ones are reaped as new ones start, the rest are joined by joinAll / the destructor.
// A job must not call joinAll or destroy its own group.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace quorlin::tunnel {

class TaskGroup {
  public:
    TaskGroup() = default;
    ~TaskGroup() { joinAll(); }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    void spawn(std::function<void()> job) {
        std::lock_guard lock(mu_);
        reapFinished();
        auto done = std::make_shared<std::atomic<bool>>(false);
        tasks_.push_back(Task{std::thread([job = std::move(job), done] {
                                  job();
                                  done->store(true);
                              }),
                              done});
    }

    void joinAll() {
        std::list<Task> running;
        {
            std::lock_guard lock(mu_);
            running.swap(tasks_);
        }
        for (Task& task : running)
            task.thread.join();
    }

  private:
    struct Task {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void reapFinished() {
        for (auto it = tasks_.begin(); it != tasks_.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = tasks_.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mu_;
    std::list<Task> tasks_;  // guarded by mu_
};

}  // namespace quorlin::tunnel
