/*
 * Routes each packet by looking up its destination among the attached channels, with the TUN
 * device as fallback. mu_ guards only the sink table: lookups return a shared_ptr, and sinks are
 * called after the lock is released. Channels are held weakly, so the table does not keep a closed
 * one alive, while the TUN sink is owned here.
 */
#include "devserver/packet_switch.h"

namespace quorlin::devserver {

PacketSwitch::PacketSwitch(const ControlState& state, const ServerLog& log)
    : state_(state), log_(log) {}

void PacketSwitch::attach(uint32_t vip, const std::shared_ptr<PacketSink>& sink) {
    std::shared_ptr<PacketSink> previous;
    {
        std::lock_guard lock(mu_);
        previous = channels_[vip].lock();
        channels_[vip] = sink;
    }
    // Done outside the lock, so a sink that calls back into the switch while closing cannot
    // deadlock on mu_.
    if (previous && previous != sink)
        previous->close(false);
}

void PacketSwitch::detach(uint32_t vip, const PacketSink* sink) {
    std::lock_guard lock(mu_);
    auto it = channels_.find(vip);
    if (it == channels_.end())
        return;
    auto current = it->second.lock();
    // A replaced channel that detaches late finds its successor here and leaves it in place; an
    // expired entry is removed whoever asks.
    if (!current || current.get() == sink)
        channels_.erase(it);
}

void PacketSwitch::setTun(std::shared_ptr<PacketSink> tun) {
    std::lock_guard lock(mu_);
    tun_ = std::move(tun);
}

std::shared_ptr<PacketSink> PacketSwitch::channelOf(uint32_t vip) const {
    std::lock_guard lock(mu_);
    auto it = channels_.find(vip);
    return it == channels_.end() ? nullptr : it->second.lock();
}

std::shared_ptr<PacketSink> PacketSwitch::tun() const {
    std::lock_guard lock(mu_);
    return tun_;
}

void PacketSwitch::drop(const char* why) {
    dropped_.fetch_add(1);
    log_.detail(std::string("packet dropped: ") + why);
}

void PacketSwitch::fromChannel(uint32_t vip, Packet packet) {
    auto header = parseIpv4(packet);
    if (!header)
        return drop("not an IPv4 packet");
    if (header->source != vip)
        return drop("source is not the channel's address");
    if (state_.isVipBlocked(vip))
        return drop("device blocked");
    // Cuts trailing bytes: a 60-byte message whose header says 40 is forwarded as 40. parseIpv4
    // ensures that this never grows the packet.
    packet.resize(header->totalLength);
    auto tunSink = tun();
    // With a TUN device, packets for the gateway take the ordinary route below instead of the
    // built-in responder.
    if (header->destination == state_.gatewayVip() && !tunSink) {
        auto reply = echoReplyFrom(state_.gatewayVip(), packet);
        if (!reply)
            return drop("not an echo request for the gateway");
        if (auto back = channelOf(vip))
            back->deliver(std::move(*reply));
        return;
    }
    // Channels are tried before the TUN device, so traffic between clients does not pass through
    // it.
    if (auto peer = channelOf(header->destination)) {
        if (state_.isVipBlocked(header->destination))
            return drop("destination blocked");
        peer->deliver(std::move(packet));
        return;
    }
    if (tunSink)
        return tunSink->deliver(std::move(packet));
    drop("no route to the destination");
}

void PacketSwitch::flush() {
    if (auto tunSink = tun())
        tunSink->flush();
}

void PacketSwitch::fromTun(Packet packet) {
    auto header = parseIpv4(packet);
    if (!header)
        return drop("not an IPv4 packet from the TUN device");
    // A packet without a matching channel is dropped rather than sent back to the TUN device, so
    // it cannot loop.
    auto peer = channelOf(header->destination);
    if (!peer)
        return drop("no channel for the destination");
    if (state_.isVipBlocked(header->destination))
        return drop("destination blocked");
    packet.resize(header->totalLength);
    peer->deliver(std::move(packet));
}

size_t PacketSwitch::closeAll(bool abrupt) {
    // The strong references keep the sinks alive between releasing the lock and closing them.
    // Entries are not erased here.
    std::vector<std::shared_ptr<PacketSink>> sinks;
    {
        std::lock_guard lock(mu_);
        for (auto& [vip, weak] : channels_) {
            if (auto s = weak.lock())
                sinks.push_back(std::move(s));
        }
    }
    for (auto& s : sinks)
        s->close(abrupt);
    return sinks.size();
}

std::vector<uint32_t> PacketSwitch::connectedVips() const {
    std::lock_guard lock(mu_);
    std::vector<uint32_t> out;
    for (const auto& [vip, weak] : channels_) {
        if (!weak.expired())
            out.push_back(vip);
    }
    return out;
}

void PacketSwitch::clear() {
    std::lock_guard lock(mu_);
    channels_.clear();
    tun_.reset();
}

}  // namespace quorlin::devserver
