#pragma once
// A driver over in-memory rings. The test plays the host: `hostSends` queues a packet that
// the engine will receive; packets the engine sends into the adapter are collected in order.
// Thread-safe; waits are bounded and wake when a packet is queued.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tunnel/driver.h"

namespace quorlin::test {

class FakeDriver final : public tunnel::Driver {
  public:
    using Packet = std::vector<uint8_t>;

    // Adapters that exist before the test starts (left over from an earlier run).
    void addExistingAdapter(const std::string& name);
    bool adapterExists(const std::string& name) const;

    bool failCreate = false;
    bool failOpen = false;
    bool failSession = false;
    bool failAllocate = false;

    // The host sends a packet into the adapter, for the engine to receive.
    void hostSends(Packet packet);
    // Waits until at least `count` packets reached the host; returns what arrived.
    std::vector<Packet> waitForDelivered(size_t count, std::chrono::milliseconds limit);
    std::vector<Packet> delivered() const;
    // Waits until the engine has received everything the host sent.
    bool waitUntilDrained(std::chrono::milliseconds limit);
    // Keeps copies of `packet` queued for the engine, a few at a time as it takes them, until
    // `done` holds or `limit` passes; true when `done` held.
    bool floodUntil(const Packet& packet, const std::function<bool()>& done,
                    std::chrono::milliseconds limit);

    // The operations that were called, in order ("create Quorlin", "endSession", ...).
    std::vector<std::string> calls() const;
    int liveSessions() const;
    int liveAdapters() const;
    // Calls made on a session after it ended, or with an unknown handle.
    int misuses() const;

    Result<tunnel::AdapterHandle> createAdapter(const std::string& name,
                                                const std::string& tunnelType) override;
    Result<tunnel::AdapterHandle> openAdapter(const std::string& name) override;
    void closeAdapter(tunnel::AdapterHandle adapter) override;
    Result<tunnel::SessionHandle> startSession(tunnel::AdapterHandle adapter,
                                               uint32_t capacity) override;
    void endSession(tunnel::SessionHandle session) override;
    tunnel::ReadWaitEvent getReadWaitEvent(tunnel::SessionHandle session) override;
    const uint8_t* receivePacket(tunnel::SessionHandle session, uint32_t* size) override;
    void releaseReceivePacket(tunnel::SessionHandle session, const uint8_t* packet) override;
    uint8_t* allocateSendPacket(tunnel::SessionHandle session, uint32_t size) override;
    void sendPacket(tunnel::SessionHandle session, const uint8_t* packet) override;
    void waitForReadEvent(tunnel::ReadWaitEvent event, std::chrono::milliseconds limit) override;

  private:
    struct Adapter {
        std::string name;
        bool created = false;
    };

    // Both need mu_ held.
    void record(std::string call);
    bool liveSession(tunnel::SessionHandle session);

    mutable std::mutex mu_;
    std::condition_variable changed_;
    std::set<std::string> existing_;              // guarded by mu_
    std::deque<Packet> outbound_;                 // guarded by mu_: host -> engine
    Packet receiving_;                            // guarded by mu_: the packet the engine holds
    bool holdingReceived_ = false;                // guarded by mu_
    std::vector<Packet> delivered_;               // guarded by mu_: engine -> host
    Packet sendSlot_;                             // guarded by mu_
    bool holdingSlot_ = false;                    // guarded by mu_
    std::vector<std::string> calls_;              // guarded by mu_
    std::map<std::uintptr_t, Adapter> adapters_;  // guarded by mu_
    std::set<std::uintptr_t> sessions_;           // guarded by mu_
    std::uintptr_t nextHandle_ = 1;               // guarded by mu_
    int misuses_ = 0;                             // guarded by mu_
};

}  // namespace quorlin::test
