#pragma once
// A host watcher whose news the test sends: network changes and wake-ups, delivered on the
// test's thread to every watch still alive.

#include <memory>
#include <mutex>

#include "tunnel/host_watch.h"

namespace quorlin::test {

class FakeHostWatcher final : public tunnel::HostWatcher {
  public:
    std::unique_ptr<tunnel::Watch> watch(tunnel::HostEvents events) override {
        auto shared = std::make_shared<Shared>();
        shared->events = std::move(events);
        std::lock_guard lock(mu_);
        current_ = shared;
        ++started_;
        return std::make_unique<FakeWatch>(shared);
    }

    void changeNetwork() { deliver(&tunnel::HostEvents::networkChanged); }
    void wake() { deliver(&tunnel::HostEvents::resumed); }

    int started() {
        std::lock_guard lock(mu_);
        return started_;
    }
    // Whether the newest watch is still alive.
    bool watching() {
        std::lock_guard lock(mu_);
        auto shared = current_.lock();
        if (!shared)
            return false;
        std::lock_guard alive(shared->mu);
        return shared->alive;
    }

  private:
    struct Shared {
        std::mutex mu;  // held while a callback runs, so destruction waits for it
        bool alive = true;
        tunnel::HostEvents events;
    };
    class FakeWatch final : public tunnel::Watch {
      public:
        explicit FakeWatch(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
        ~FakeWatch() override {
            std::lock_guard lock(shared_->mu);
            shared_->alive = false;
        }

      private:
        std::shared_ptr<Shared> shared_;
    };

    void deliver(std::function<void()> tunnel::HostEvents::*which) {
        std::shared_ptr<Shared> shared;
        {
            std::lock_guard lock(mu_);
            shared = current_.lock();
        }
        if (!shared)
            return;
        std::lock_guard lock(shared->mu);
        if (shared->alive && shared->events.*which)
            (shared->events.*which)();
    }

    std::mutex mu_;
    std::weak_ptr<Shared> current_;  // guarded by mu_
    int started_ = 0;                // guarded by mu_
};

}  // namespace quorlin::test
