#include "tests/fakes/fake_packet_device.h"

#include <algorithm>
#include <cstring>

namespace quorlin::test {

// A handle on one entry of the opener's table; every operation goes to the opener.
class FakePacketDevices::Device final : public tunnel::PacketDevice {
  public:
    Device(FakePacketDevices& owner, int id) : owner_(owner), id_(id) {}
    ~Device() override { owner_.release(id_); }

    Result<void> start() override { return owner_.start(id_); }
    void stop() override { owner_.stop(id_); }
    size_t readPacket(std::span<uint8_t> buffer) override { return owner_.read(id_, buffer); }
    bool writePacket(std::span<const uint8_t> packet) override { return owner_.write(id_, packet); }
    void waitReadable(std::chrono::milliseconds limit) override { owner_.waitReadable(limit); }

  private:
    FakePacketDevices& owner_;
    const int id_;
};

void FakePacketDevices::addExistingAdapter(const std::string& name) {
    std::lock_guard lock(mu_);
    existing_.insert(name);
}

bool FakePacketDevices::adapterExists(const std::string& name) const {
    std::lock_guard lock(mu_);
    return existing_.count(name) > 0;
}

void FakePacketDevices::hostSends(Packet packet) {
    std::lock_guard lock(mu_);
    outbound_.push_back(std::move(packet));
    changed_.notify_all();
}

std::vector<FakePacketDevices::Packet> FakePacketDevices::waitForDelivered(
    size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, limit, [&] { return delivered_.size() >= count; });
    return delivered_;
}

std::vector<FakePacketDevices::Packet> FakePacketDevices::delivered() const {
    std::lock_guard lock(mu_);
    return delivered_;
}

bool FakePacketDevices::waitUntilDrained(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [&] { return outbound_.empty(); });
}

bool FakePacketDevices::floodUntil(const Packet& packet, const std::function<bool()>& done,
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

std::vector<std::string> FakePacketDevices::calls() const {
    std::lock_guard lock(mu_);
    return calls_;
}

int FakePacketDevices::startedDevices() const {
    std::lock_guard lock(mu_);
    return static_cast<int>(std::count_if(devices_.begin(), devices_.end(),
                                          [](const auto& entry) { return entry.second.started; }));
}

int FakePacketDevices::openDevices() const {
    std::lock_guard lock(mu_);
    return static_cast<int>(devices_.size());
}

int FakePacketDevices::misuses() const {
    std::lock_guard lock(mu_);
    return misuses_;
}

void FakePacketDevices::record(std::string call) {
    calls_.push_back(std::move(call));
}

bool FakePacketDevices::startedOrMisuse(int device) {
    auto it = devices_.find(device);
    if (it != devices_.end() && it->second.started)
        return true;
    ++misuses_;
    return false;
}

std::unique_ptr<tunnel::PacketDevice> FakePacketDevices::makeDevice(const std::string& name,
                                                                    bool created) {
    int id = nextDevice_++;
    devices_[id] = DeviceState{name, created, false};
    return std::make_unique<Device>(*this, id);
}

Result<std::unique_ptr<tunnel::PacketDevice>> FakePacketDevices::create(const std::string& name) {
    std::lock_guard lock(mu_);
    record("create " + name);
    if (failCreate || existing_.count(name))
        return Error("adapter exists");
    existing_.insert(name);
    return makeDevice(name, true);
}

Result<std::unique_ptr<tunnel::PacketDevice>> FakePacketDevices::open(const std::string& name) {
    std::lock_guard lock(mu_);
    record("open " + name);
    if (openInUse)
        return Error(ErrorKind::InUse, "attach " + name + ": Device or resource busy");
    if (failOpen || !existing_.count(name))
        return Error("Element not found.");
    return makeDevice(name, false);
}

Result<void> FakePacketDevices::start(int device) {
    std::lock_guard lock(mu_);
    record("start");
    if (failStart)
        return Error("session refused");
    devices_.at(device).started = true;
    return {};
}

void FakePacketDevices::stop(int device) {
    std::lock_guard lock(mu_);
    DeviceState& state = devices_.at(device);
    if (!state.started)
        return;
    record("stop");
    state.started = false;
    changed_.notify_all();
}

void FakePacketDevices::release(int device) {
    std::lock_guard lock(mu_);
    record("close");
    auto it = devices_.find(device);
    if (it->second.created)
        existing_.erase(it->second.name);
    devices_.erase(it);
    changed_.notify_all();
}

size_t FakePacketDevices::read(int device, std::span<uint8_t> buffer) {
    std::lock_guard lock(mu_);
    if (!startedOrMisuse(device) || outbound_.empty())
        return 0;
    Packet packet = std::move(outbound_.front());
    outbound_.pop_front();
    changed_.notify_all();
    // An adapter never yields an empty packet, and a too long one is dropped.
    if (packet.empty() || packet.size() > buffer.size())
        return 0;
    std::memcpy(buffer.data(), packet.data(), packet.size());
    return packet.size();
}

bool FakePacketDevices::write(int device, std::span<const uint8_t> packet) {
    std::lock_guard lock(mu_);
    if (!startedOrMisuse(device) || failWrite)
        return false;
    delivered_.emplace_back(packet.begin(), packet.end());
    changed_.notify_all();
    return true;
}

void FakePacketDevices::waitReadable(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, limit, [&] { return !outbound_.empty(); });
}

}  // namespace quorlin::test
