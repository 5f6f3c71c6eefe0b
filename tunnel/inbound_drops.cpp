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

std::string reason(InboundVerdict verdict, const uint8_t* packet) {
    if (verdict == InboundVerdict::ForeignSource)
        return "源地址 " + dotted(packetSource(packet)) + " 不在隧道网段内";
    return "不是有效的 IPv4 数据包";
}

}  // namespace

void InboundDrops::note(InboundVerdict verdict, const uint8_t* packet) {
    ++dropped_;
    if (dropped_ != 1 && dropped_ % kDropLogInterval != 0)
        return;
    logLine(kTunnelLog, "已丢弃网关发来的非法数据包 " + std::to_string(dropped_) +
                            " 个，最近一个: " + reason(verdict, packet));
}

}  // namespace quorlin::tunnel
