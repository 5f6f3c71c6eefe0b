// The three relay loops of a running tunnel.

#include <cstring>

#include "tunnel/inbound_drops.h"
#include "tunnel/inbound_sources.h"
#include "tunnel/windows_tunnel.h"

namespace quorlin::tunnel {
namespace {

constexpr const char* kKeepAlivePayload = "keepalive";
// Packets taken from the ring before they go out in one write; bounds the latency a burst adds.
constexpr int kPacketsPerBatch = 256;

}  // namespace

void windowsTunnel::startTunnelLoops() {
    if (wsConn)
        wsConn->measureRoundTripsWith(roundTrips);
    adapterToChannel_ = std::thread([this] { adapterToChannelLoop(); });
    channelToAdapter_ = std::thread([this] { channelToAdapterLoop(); });
    keepAlive_ = std::thread([this] { keepAliveLoop(); });
}

void windowsTunnel::adapterToChannelLoop() {
    Driver& driver = *services.driver;
    const SessionHandle ring = *session;
    DataChannel* channel = wsConn.get();
    const ReadWaitEvent readable = driver.getReadWaitEvent(ring);
    FrameBatch batch;
    auto flush = [&] {
        if (batch.empty())
            return;
        std::lock_guard lock(wsMu);
        // A write that cannot finish ends the channel, and the reader reports the lost link;
        // packets read from here on are counted and dropped.
        if (!channel->writeBatch(batch))
            channel = nullptr;
    };
    while (!stopChan.fired()) {
        uint32_t size = 0;
        const uint8_t* packet = driver.receivePacket(ring, &size);
        if (packet == nullptr) {
            driver.waitForReadEvent(readable, services.timing.readWaitLimit);
            continue;
        }
        // Everything already queued leaves in one socket write.
        for (int taken = 0; packet != nullptr;) {
            if (channel != nullptr && !batch.add(packet, size)) {
                flush();
                if (channel != nullptr)
                    (void)batch.add(packet, size);
            }
            driver.releaseReceivePacket(ring, packet);
            txBytes.fetch_add(size);
            if (++taken == kPacketsPerBatch)
                break;
            packet = driver.receivePacket(ring, &size);
        }
        if (channel != nullptr)
            flush();
    }
}

void windowsTunnel::channelToAdapterLoop() {
    DataChannel* channel = wsConn.get();
    if (channel == nullptr)
        return;
    Driver& driver = *services.driver;
    const SessionHandle ring = *session;
    const AllowedSources allowed = allowedSourcesFor(cfg);
    InboundDrops drops;
    while (!stopChan.fired()) {
        auto message = channel->readMessage();
        if (!message) {
            reportDisconnect(Error::wrap("远端网关数据通道已关闭", message.error()));
            return;
        }
        if (!message->binary || message->size == 0)
            continue;
        rxBytes.fetch_add(static_cast<int64_t>(message->size));
        // Only packets the tunnel may carry reach the host; the rest are forged or garbage.
        InboundVerdict verdict = checkInboundPacket(allowed, message->data, message->size);
        if (verdict != InboundVerdict::Deliver) {
            drops.note(verdict, message->data);
            continue;
        }
        uint8_t* slot = driver.allocateSendPacket(ring, static_cast<uint32_t>(message->size));
        if (slot == nullptr)
            continue;  // ring full: the packet is dropped
        std::memcpy(slot, message->data, message->size);
        driver.sendPacket(ring, slot);
    }
}

void windowsTunnel::keepAliveLoop() {
    DataChannel* channel = wsConn.get();
    if (channel == nullptr)
        return;
    while (!stopChan.waitFor(services.timing.pingInterval)) {
        Result<void> sent;
        {
            std::lock_guard lock(wsMu);
            sent = channel->writePing(kKeepAlivePayload, services.timing.pingWriteDeadline);
        }
        if (!sent) {
            reportDisconnect(Error::wrap("链路保活探测失败 (网关可能已停止运行)", sent.error()));
            return;
        }
    }
}

void windowsTunnel::reportDisconnect(Error error) {
    std::lock_guard lock(reportMu_);
    // A failure that Close caused is the expected end, not a lost link.
    if (stopChan.fired() || !cfg.OnDisconnect)
        return;
    services.callbacks->spawn(
        [callback = cfg.OnDisconnect, error = std::move(error), closing = closing_] {
            if (!closing->load())
                callback(error);
        });
}

}  // namespace quorlin::tunnel
