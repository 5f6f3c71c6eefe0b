#pragma once
// Ends a reconnection's wait early once the host's network has changed (an address or a
// route came or went): the link lost with the old network may come back over the new one, so
// the attempt comes at once instead of after the rest of the backoff. A burst of notifications
// is smoothed as a running tunnel's reaction smooths it, so that one change of network wakes
// the wait once.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "app/reconnection.h"
#include "tunnel/change_debounce.h"
#include "tunnel/host_watch.h"

namespace quorlin {

class NetworkNewsWake final : public WaitShortener {
  public:
    // Watches `watcher` (none: no wait is ever shortened) until destroyed; the destructor
    // returns once no callback of the watch runs any more and the thread has been joined.
    NetworkNewsWake(tunnel::HostWatcher* watcher, std::chrono::milliseconds quiet,
                    std::chrono::milliseconds longest);
    ~NetworkNewsWake() override;
    NetworkNewsWake(const NetworkNewsWake&) = delete;
    NetworkNewsWake& operator=(const NetworkNewsWake&) = delete;

    // News heard outside a held wait is dropped: an attempt under way sees the new network
    // itself.
    void hold(std::stop_source wait) override;
    void release() override;

  private:
    void noteChange();
    void loop(std::stop_token stop);

    std::mutex mu_;
    std::condition_variable_any woken_;
    std::chrono::milliseconds quiet_;
    std::chrono::milliseconds longest_;
    tunnel::ChangeDebounce changes_;        // guarded by mu_
    std::optional<std::stop_source> wait_;  // guarded by mu_; the wait held, if any
    std::jthread thread_;  // before the watch: the watch goes first and its callbacks with it
    std::unique_ptr<tunnel::Watch> watch_;
};

}  // namespace quorlin
