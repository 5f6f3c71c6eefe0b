#pragma once
// Runs the page's calls: each call is decoded by the crossing rules and runs on a task of its
// own, off the thread that received it; the reply goes to `send`, called from that task.

#include <functional>
#include <string>

#include "app/bound_table.h"
#include "platform/task_group.h"

namespace quorlin {

class BridgeDispatcher {
  public:
    using Send = std::function<void(const std::string& reply)>;

    explicit BridgeDispatcher(const BoundTable& methods) : methods_(methods) {}
    ~BridgeDispatcher() { tasks_.joinAll(); }

    // Ignores text that is not a call. Otherwise starts the call and returns at once.
    void handle(const std::string& text, Send send);

    // Waits for every call under way.
    void joinAll() { tasks_.joinAll(); }

  private:
    const BoundTable& methods_;
    TaskGroup tasks_;
};

}  // namespace quorlin
