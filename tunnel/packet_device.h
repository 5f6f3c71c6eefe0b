#pragma once
// The packet device: one layer-3 virtual adapter that IP packets leave the host through and
// enter it by. Each OS adapts its driver to it in a file of its own (the TUN driver on Linux,
// wintun.dll on Windows); the engine above it is the same code on both.
//
// Life of a device: the opener creates or opens the adapter; start() begins the packet
// exchange; the relay reads and writes; stop() ends the exchange; destroying the device
// releases the adapter (one this process created disappears from the system, an opened one
// stays).
//
// Threading: one thread reads (readPacket, waitReadable), one other thread writes
// (writePacket); start, stop and the destructor are called while no thread reads or writes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/result.h"

namespace quorlin::tunnel {

// The largest IPv4 packet: a read buffer of this size never has to drop a packet.
inline constexpr size_t kMaxPacketBytes = 65535;

class PacketDevice {
  public:
    virtual ~PacketDevice() = default;

    // Begins exchanging packets; reads and writes before it, or after stop, find nothing.
    virtual Result<void> start() = 0;
    // Ends the exchange; a second call does nothing.
    virtual void stop() = 0;

    // Copies one packet leaving the host into `buffer` and returns its size, or 0 when none
    // waits. Never blocks. A packet longer than `buffer` is dropped (and 0 returned), so pass
    // kMaxPacketBytes. Calling it again right after a packet drains what one wake-up found.
    virtual size_t readPacket(std::span<uint8_t> buffer) = 0;
    // Hands one packet to the host's IP stack; false when it was dropped (queue full, device
    // going, packet empty or too long).
    virtual bool writePacket(std::span<const uint8_t> packet) = 0;
    // Hands the host every packet written since the last flush. A device may hold written
    // packets back to pass them on together (merged, where it can); the writing thread calls
    // this whenever it has nothing more at hand. Devices that pass each packet on at once do
    // nothing here.
    virtual void flushWrites() {}
    // Waits until a packet may be read or `limit` has passed; the outcome is not reported.
    virtual void waitReadable(std::chrono::milliseconds limit) = 0;
};

// Creates and opens adapters by name. Thread-safe.
class PacketDeviceOpener {
  public:
    virtual ~PacketDeviceOpener() = default;
    // A new adapter of that name; fails when one of that name exists already.
    virtual Result<std::unique_ptr<PacketDevice>> create(const std::string& name) = 0;
    // The existing adapter of that name; fails when there is none.
    virtual Result<std::unique_ptr<PacketDevice>> open(const std::string& name) = 0;
};

// This system's devices: TUN on Linux, wintun.dll on Windows (a missing or incomplete library
// is the error of create and open).
std::unique_ptr<PacketDeviceOpener> makeSystemDeviceOpener();

}  // namespace quorlin::tunnel
