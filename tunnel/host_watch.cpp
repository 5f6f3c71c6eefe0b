/*
 * Joins the network watch and the power watch into one subscription, so that destroying the one
 * returned object ends both.
 */
#include "tunnel/host_watch.h"

#include "tunnel/network_watch.h"
#include "tunnel/power_watch.h"

namespace quorlin::tunnel {
namespace {

class BothWatches final : public Watch {
  public:
    BothWatches(std::unique_ptr<Watch> network, std::unique_ptr<Watch> power)
        : network_(std::move(network)), power_(std::move(power)) {}

  private:
    std::unique_ptr<Watch> network_;
    std::unique_ptr<Watch> power_;
};

class SystemHostWatcher final : public HostWatcher {
  public:
    std::unique_ptr<Watch> watch(HostEvents events) override {
        // The two moves take different members of events, so the unspecified order in which the
        // arguments are evaluated does not matter.
        return std::make_unique<BothWatches>(watchNetworkChanges(std::move(events.networkChanged)),
                                             watchResume(std::move(events.resumed)));
    }
};

}  // namespace

std::unique_ptr<HostWatcher> makeSystemHostWatcher() {
    return std::make_unique<SystemHostWatcher>();
}

}  // namespace quorlin::tunnel
