#pragma once
// What the GTK probes share: checks that are counted and printed under the probe's name, and a
// bounded run of the main context until a condition holds.

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace quorlin::test {

class ProbeChecks {
  public:
    explicit ProbeChecks(std::string name) : name_(std::move(name)) {}

    void check(bool ok, const std::string& what) {
        std::printf("%s: %s %s\n", name_.c_str(), ok ? "ok" : "FAILED", what.c_str());
        std::fflush(stdout);
        if (!ok)
            ++failures_;
    }
    int failures() const { return failures_; }

  private:
    std::string name_;
    int failures_ = 0;
};

// Runs the default main context until `done` or the limit; false at the limit.
inline bool iterateUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
    return true;
}

}  // namespace quorlin::test
