#pragma once
// A bounded pool of worker threads with a bounded queue, for work that arrives from outside
// (the page's calls) and must never make the process grow without limit.
//
// At most `workers` threads run tasks; they are started on demand and stay until the pool is
// destroyed. At most `queueLimit` further tasks wait their turn. `submit` refuses a task when
// both are full, when the pool is closed, or when no thread could be started at all: the
// caller then answers the work itself (a thread that cannot be created never ends the
// process).
//
// Threads: every method may be called from any thread. The destructor closes the pool and
// waits for every accepted task, so none outlives the objects it uses; an owner that must not
// wait for ever uses `waitIdleFor` first and decides what to do with tasks that do not end.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace quorlin {

class TaskPool {
  public:
    TaskPool(size_t workers, size_t queueLimit) : maxWorkers_(workers), queueLimit_(queueLimit) {}
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;
    ~TaskPool() {
        {
            std::lock_guard lock(mu_);
            closed_ = true;
            ending_ = true;
        }
        wake_.notify_all();
        for (auto& worker : workers_)
            worker.join();
    }

    // Takes `task` to run on a worker; false when it was refused and will never run. A task
    // must not throw.
    bool submit(std::function<void()> task) {
        std::lock_guard lock(mu_);
        if (closed_ || running_ + queue_.size() >= maxWorkers_ + queueLimit_)
            return false;
        if (queue_.size() >= idleWorkers_ && workers_.size() < maxWorkers_)
            startWorker();
        if (workers_.empty())
            return false;  // not even one thread: nobody would ever run it
        queue_.push_back(std::move(task));
        wake_.notify_one();
        return true;
    }

    // Refuses every task from now on; accepted tasks still run.
    void close() {
        std::lock_guard lock(mu_);
        closed_ = true;
    }

    // Waits until no task waits or runs, at most `limit`; true when the pool is idle.
    template <typename Rep, typename Period>
    bool waitIdleFor(std::chrono::duration<Rep, Period> limit) {
        std::unique_lock lock(mu_);
        return idle_.wait_for(lock, limit, [&] { return queue_.empty() && running_ == 0; });
    }

    // Waits until no task waits or runs.
    void waitIdle() {
        std::unique_lock lock(mu_);
        idle_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
    }

    size_t workerCount() const {
        std::lock_guard lock(mu_);
        return workers_.size();
    }

  private:
    // Called with mu_ held. A failure to start a thread leaves the pool as it was.
    void startWorker() {
        try {
            workers_.emplace_back([this] { work(); });
            ++idleWorkers_;
        } catch (const std::system_error&) {
            // Out of threads: the workers already there take the task, or it is refused.
        }
    }

    void work() {
        std::unique_lock lock(mu_);
        for (;;) {
            wake_.wait(lock, [&] { return ending_ || !queue_.empty(); });
            if (queue_.empty())
                return;  // ending, nothing left
            auto task = std::move(queue_.front());
            queue_.pop_front();
            --idleWorkers_;
            ++running_;
            lock.unlock();
            task();
            task = nullptr;  // what it captured goes before the pool is told
            lock.lock();
            --running_;
            ++idleWorkers_;
            if (queue_.empty() && running_ == 0)
                idle_.notify_all();
        }
    }

    const size_t maxWorkers_;
    const size_t queueLimit_;
    mutable std::mutex mu_;
    std::condition_variable wake_;  // a task was queued, or the pool is ending
    std::condition_variable idle_;  // nothing waits or runs any more
    // Guarded by mu_:
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
    size_t idleWorkers_ = 0;  // started workers not running a task
    size_t running_ = 0;
    bool closed_ = false;  // no task is taken any more
    bool ending_ = false;  // workers leave once the queue is empty
};

}  // namespace quorlin
