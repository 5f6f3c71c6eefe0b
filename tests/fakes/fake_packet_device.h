#pragma once
// Packet devices over in-memory queues. The test plays the host: `hostSends` queues a packet
// that the engine will read; packets the engine writes into the adapter are collected in
// order. Thread-safe; waits are bounded and wake when a packet is queued.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tunnel/packet_device.h"

namespace quorlin::test {

class FakePacketDevices final : public tunnel::PacketDeviceOpener {
  public:
    using Packet = std::vector<uint8_t>;

    // Adapters that exist before the test starts (left over from an earlier run).
    void addExistingAdapter(const std::string& name);
    bool adapterExists(const std::string& name) const;

    bool failCreate = false;
    bool failOpen = false;
    bool openInUse = false;  // open fails as for an adapter another process holds
    bool failStart = false;
    bool failWrite = false;  // every write is dropped, as by a full queue

    // The host sends a packet into the adapter, for the engine to read.
    void hostSends(Packet packet);
    // Waits until at least `count` packets reached the host; returns what arrived.
    std::vector<Packet> waitForDelivered(size_t count, std::chrono::milliseconds limit);
    std::vector<Packet> delivered() const;
    // Waits until the engine has read everything the host sent.
    bool waitUntilDrained(std::chrono::milliseconds limit);
    // Keeps copies of `packet` queued for the engine, a few at a time as it takes them, until
    // `done` holds or `limit` passes; true when `done` held.
    bool floodUntil(const Packet& packet, const std::function<bool()>& done,
                    std::chrono::milliseconds limit);

    // The operations that were called, in order ("create Quorlin", "start", "stop", "close").
    std::vector<std::string> calls() const;
    // Devices started and not stopped, and devices not yet released.
    int startedDevices() const;
    int openDevices() const;
    // Reads and writes on a device that was not started or was stopped again.
    int misuses() const;

    Result<std::unique_ptr<tunnel::PacketDevice>> create(const std::string& name) override;
    Result<std::unique_ptr<tunnel::PacketDevice>> open(const std::string& name) override;

  private:
    class Device;
    friend class Device;

    struct DeviceState {
        std::string name;
        bool created = false;
        bool started = false;
    };

    // All need mu_ held.
    void record(std::string call);
    bool startedOrMisuse(int device);
    std::unique_ptr<tunnel::PacketDevice> makeDevice(const std::string& name, bool created);

    // The operations of the devices handed out.
    Result<void> start(int device);
    void stop(int device);
    void release(int device);
    size_t read(int device, std::span<uint8_t> buffer);
    bool write(int device, std::span<const uint8_t> packet);
    void waitReadable(std::chrono::milliseconds limit);

    mutable std::mutex mu_;
    std::condition_variable changed_;
    std::set<std::string> existing_;      // guarded by mu_
    std::deque<Packet> outbound_;         // guarded by mu_: host -> engine
    std::vector<Packet> delivered_;       // guarded by mu_: engine -> host
    std::vector<std::string> calls_;      // guarded by mu_
    std::map<int, DeviceState> devices_;  // guarded by mu_: the devices not yet released
    int nextDevice_ = 1;                  // guarded by mu_
    int misuses_ = 0;                     // guarded by mu_
};

}  // namespace quorlin::test
