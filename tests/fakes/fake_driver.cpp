#include "tests/fakes/fake_driver.h"

#include <algorithm>
#include <cstring>

namespace quorlin::test {

using tunnel::AdapterHandle;
using tunnel::ReadWaitEvent;
using tunnel::SessionHandle;

void FakeDriver::addExistingAdapter(const std::string& name) {
    std::lock_guard lock(mu_);
    existing_.insert(name);
}

bool FakeDriver::adapterExists(const std::string& name) const {
    std::lock_guard lock(mu_);
    return existing_.count(name) > 0;
}

void FakeDriver::hostSends(Packet packet) {
    std::lock_guard lock(mu_);
    outbound_.push_back(std::move(packet));
    changed_.notify_all();
}

std::vector<FakeDriver::Packet> FakeDriver::waitForDelivered(size_t count,
                                                             std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, limit, [&] { return delivered_.size() >= count; });
    return delivered_;
}

std::vector<FakeDriver::Packet> FakeDriver::delivered() const {
    std::lock_guard lock(mu_);
    return delivered_;
}

bool FakeDriver::waitUntilDrained(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [&] { return outbound_.empty() && !holdingReceived_; });
}

bool FakeDriver::floodUntil(const Packet& packet, const std::function<bool()>& done,
                            std::chrono::milliseconds limit) {
    constexpr size_t kQueued = 16;
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::unique_lock lock(mu_);
        while (outbound_.size() < kQueued)
            outbound_.push_back(packet);
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::milliseconds(5),
                          [&] { return outbound_.size() < kQueued; });
    }
    return true;
}

std::vector<std::string> FakeDriver::calls() const {
    std::lock_guard lock(mu_);
    return calls_;
}

int FakeDriver::liveSessions() const {
    std::lock_guard lock(mu_);
    return static_cast<int>(sessions_.size());
}

int FakeDriver::liveAdapters() const {
    std::lock_guard lock(mu_);
    return static_cast<int>(adapters_.size());
}

int FakeDriver::misuses() const {
    std::lock_guard lock(mu_);
    return misuses_;
}

void FakeDriver::record(std::string call) {
    calls_.push_back(std::move(call));
}

bool FakeDriver::liveSession(SessionHandle session) {
    if (sessions_.count(static_cast<std::uintptr_t>(session)))
        return true;
    ++misuses_;
    return false;
}

Result<AdapterHandle> FakeDriver::createAdapter(const std::string& name,
                                                const std::string& tunnelType) {
    std::lock_guard lock(mu_);
    record("create " + name + " / " + tunnelType);
    if (failCreate || existing_.count(name))
        return Error("adapter exists");
    existing_.insert(name);
    auto handle = nextHandle_++;
    adapters_[handle] = Adapter{name, true};
    return AdapterHandle(handle);
}

Result<AdapterHandle> FakeDriver::openAdapter(const std::string& name) {
    std::lock_guard lock(mu_);
    record("open " + name);
    if (failOpen || !existing_.count(name))
        return Error("Element not found.");
    auto handle = nextHandle_++;
    adapters_[handle] = Adapter{name, false};
    return AdapterHandle(handle);
}

void FakeDriver::closeAdapter(AdapterHandle adapter) {
    std::lock_guard lock(mu_);
    record("closeAdapter");
    auto it = adapters_.find(static_cast<std::uintptr_t>(adapter));
    if (it == adapters_.end()) {
        ++misuses_;
        return;
    }
    if (it->second.created)
        existing_.erase(it->second.name);
    adapters_.erase(it);
}

Result<SessionHandle> FakeDriver::startSession(AdapterHandle adapter, uint32_t capacity) {
    std::lock_guard lock(mu_);
    record("startSession " + std::to_string(capacity));
    if (!adapters_.count(static_cast<std::uintptr_t>(adapter)))
        ++misuses_;
    if (failSession)
        return Error("session refused");
    auto handle = nextHandle_++;
    sessions_.insert(handle);
    return SessionHandle(handle);
}

void FakeDriver::endSession(SessionHandle session) {
    std::lock_guard lock(mu_);
    record("endSession");
    if (liveSession(session))
        sessions_.erase(static_cast<std::uintptr_t>(session));
    changed_.notify_all();
}

ReadWaitEvent FakeDriver::getReadWaitEvent(SessionHandle session) {
    std::lock_guard lock(mu_);
    liveSession(session);
    return ReadWaitEvent(static_cast<std::uintptr_t>(session));
}

const uint8_t* FakeDriver::receivePacket(SessionHandle session, uint32_t* size) {
    std::lock_guard lock(mu_);
    if (!liveSession(session) || outbound_.empty() || holdingReceived_)
        return nullptr;
    receiving_ = std::move(outbound_.front());
    outbound_.pop_front();
    holdingReceived_ = true;
    *size = static_cast<uint32_t>(receiving_.size());
    return receiving_.data();
}

void FakeDriver::releaseReceivePacket(SessionHandle session, const uint8_t* packet) {
    std::lock_guard lock(mu_);
    if (!liveSession(session) || !holdingReceived_ || packet != receiving_.data())
        ++misuses_;
    holdingReceived_ = false;
    // Scribble over the released slot so that a reader who kept the pointer sees garbage.
    std::fill(receiving_.begin(), receiving_.end(), uint8_t{0xEE});
    changed_.notify_all();
}

uint8_t* FakeDriver::allocateSendPacket(SessionHandle session, uint32_t size) {
    std::lock_guard lock(mu_);
    if (!liveSession(session) || failAllocate || holdingSlot_)
        return nullptr;
    sendSlot_.assign(size, 0);
    holdingSlot_ = true;
    return sendSlot_.data();
}

void FakeDriver::sendPacket(SessionHandle session, const uint8_t* packet) {
    std::lock_guard lock(mu_);
    if (!liveSession(session) || !holdingSlot_ || packet != sendSlot_.data())
        ++misuses_;
    holdingSlot_ = false;
    delivered_.push_back(sendSlot_);
    changed_.notify_all();
}

void FakeDriver::waitForReadEvent(ReadWaitEvent event, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    liveSession(SessionHandle(static_cast<std::uintptr_t>(event)));
    changed_.wait_for(lock, limit, [&] { return !outbound_.empty(); });
}

}  // namespace quorlin::test
