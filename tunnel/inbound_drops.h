#pragma once
// Counts the messages from the gateway that the relay did not let in (inbound_sources.h) and
// tells the log: a line for the first drop and then one for every kDropLogInterval-th, each
// with the running count and why the latest one was dropped, so that a flood of forged
// packets costs a line per thousand, never one per packet.
//
// Used by the one thread that reads the data channel.

#include <cstddef>
#include <cstdint>

#include "tunnel/inbound_sources.h"
#include "tunnel/wording.h"

namespace quorlin::tunnel {

inline constexpr uint64_t kDropLogInterval = 1000;

class InboundDrops {
  public:
    explicit InboundDrops(const Wording& wording) : wording_(wording) {}
    // `packet` is the dropped message; its addresses are read only for ForeignSource and
    // ForeignDestination.
    void note(InboundVerdict verdict, const uint8_t* packet);
    uint64_t count() const { return dropped_; }

  private:
    const Wording& wording_;
    uint64_t dropped_ = 0;
};

}  // namespace quorlin::tunnel
