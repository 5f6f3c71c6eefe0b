#include "tunnel/inbound_drops.h"

#include <string>

#include "platform/log.h"
#include "tunnel/log_channels.h"

namespace quorlin::tunnel {
namespace {

std::string dotted(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::string reason(const Wording& wording, InboundVerdict verdict, const uint8_t* packet) {
    if (verdict == InboundVerdict::ForeignSource)
        return wording.inboundSourceOutside(dotted(packetSource(packet)));
    if (verdict == InboundVerdict::ForeignDestination)
        return wording.inboundDestinationOutside(dotted(packetDestination(packet)));
    return wording.inboundNotIPv4();
}

}  // namespace

void InboundDrops::note(InboundVerdict verdict, const uint8_t* packet) {
    ++dropped_;
    if (dropped_ != 1 && dropped_ % kDropLogInterval != 0)
        return;
    logLine(kTunnelLog, wording_.inboundDropped(dropped_, reason(wording_, verdict, packet)));
}

}  // namespace quorlin::tunnel
