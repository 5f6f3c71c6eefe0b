#include "tunnel/ping_timer.h"

namespace quorlin::tunnel {
namespace {

class SystemPingTimer final : public PingTimer {
  public:
    bool wait(std::chrono::milliseconds delay, const StopSignal& stop) override {
        return stop.waitFor(delay);
    }
};

}  // namespace

PingTimer& systemPingTimer() {
    static SystemPingTimer timer;
    return timer;
}

}  // namespace quorlin::tunnel
