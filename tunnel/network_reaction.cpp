// How a running tunnel reacts to the host's news: after a burst of network changes has
// settled, or at once after a wake from sleep,
//   1. LAN avoidance runs again over the configured prefixes (a LAN joined inside one takes
//      its route out, a LAN left gives it back), and
//   2. the data channel is pinged, when it has answered a ping before; no pong within the
//      check limit is a lost link, reported like any other, so that the application's
//      reaction to a lost link applies.

#include <string>

#include "tunnel/tunnel.h"

namespace quorlin::tunnel {

void Tunnel::noteNetworkChange() {
    std::lock_guard lock(reactionMu_);
    changes_.note(std::chrono::steady_clock::now());
    reactionWake_.notify_all();
}

void Tunnel::noteResume() {
    std::lock_guard lock(reactionMu_);
    resumePending_ = true;
    reactionWake_.notify_all();
}

void Tunnel::reactionLoop() {
    std::unique_lock lock(reactionMu_);
    while (!reactionStopped_) {
        bool settled = changes_.takeDue(std::chrono::steady_clock::now());
        if (settled || resumePending_) {
            resumePending_ = false;
            lock.unlock();
            bool goOn = reactToHost();
            lock.lock();
            if (!goOn)
                return;
            continue;
        }
        if (auto due = changes_.dueAt())
            reactionWake_.wait_until(lock, *due);
        else
            reactionWake_.wait(lock);
    }
}

bool Tunnel::reactToHost() {
    {
        std::lock_guard lock(routesMu_);
        if (stopping_.fired())
            return false;
        routes_.reconcile(*services_.net, *services_.host, cfg_, interfaceIndex_,
                          *services_.wording);
    }
    return checkLink();
}

bool Tunnel::checkLink() {
    DataChannel* channel = channel_.get();
    // A gateway that has never answered a ping may simply not answer them: its silence
    // proves nothing.
    if (channel == nullptr || !silence_->hasAnswered())
        return true;
    // A payload of its own, so that a keep-alive's pong never answers for the check.
    std::string payload = "check-" + std::to_string(++checksSent_);
    pongs_->expect(payload);
    Result<void> sent;
    {
        std::lock_guard lock(channelWriteMu_);
        sent = channel->writePing(payload, services_.timing.pingWriteDeadline);
    }
    const Wording& wording = *services_.wording;
    if (!sent) {
        reportDisconnect(Error::wrap(wording.keepAliveFailed(), sent.error()));
        return false;
    }
    const auto limit = services_.timing.linkCheckLimit;
    switch (pongs_->waitFor(limit)) {
        case PongOutcome::Answered:
            return true;
        case PongOutcome::Cancelled:
            return false;
        case PongOutcome::Missed:
            break;
    }
    reportDisconnect(
        Error::wrap(wording.keepAliveFailed(), Error(wording.linkCheckUnanswered(limit))));
    return false;
}

}  // namespace quorlin::tunnel
