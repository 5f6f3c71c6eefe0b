#pragma once
// The adapter driver: the ten operations of the Wintun API library, plus the wait on the read
// event, behind one table. Windows fills it from wintun.dll; Linux implements it over
// /dev/net/tun. The engine above it is the same code on both.
//
// Handles are opaque values owned by the driver; 0 never names a live object. Threading: the
// receive side of a session (getReadWaitEvent, receivePacket, releaseReceivePacket,
// waitForReadEvent) is used by one thread, the send side (allocateSendPacket, sendPacket) by
// one other thread; endSession and closeAdapter are called once no thread uses the handle.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/result.h"

namespace quorlin::tunnel {

enum class AdapterHandle : std::uintptr_t {};
enum class SessionHandle : std::uintptr_t {};
enum class ReadWaitEvent : std::uintptr_t {};

class Driver {
  public:
    virtual ~Driver() = default;

    // Creates a new adapter of that name; fails when one of that name exists already.
    virtual Result<AdapterHandle> createAdapter(const std::string& name,
                                                const std::string& tunnelType) = 0;
    // Attaches to an existing adapter of that name; fails when there is none.
    virtual Result<AdapterHandle> openAdapter(const std::string& name) = 0;
    // Releases the handle; an adapter this process created disappears from the system, an
    // opened one stays.
    virtual void closeAdapter(AdapterHandle adapter) = 0;

    // Starts the packet session; `capacity` is the ring size in bytes (a power of two).
    virtual Result<SessionHandle> startSession(AdapterHandle adapter, uint32_t capacity) = 0;
    // Finishes the session and its read event.
    virtual void endSession(SessionHandle session) = 0;

    // An event that is signalled while packets wait to be received; valid until endSession.
    virtual ReadWaitEvent getReadWaitEvent(SessionHandle session) = 0;
    // One packet leaving the host, readable until released, or nullptr (normally: none waits).
    // Never blocks.
    virtual const uint8_t* receivePacket(SessionHandle session, uint32_t* size) = 0;
    virtual void releaseReceivePacket(SessionHandle session, const uint8_t* packet) = 0;

    // A writable slot of exactly `size` bytes, or nullptr (ring full, adapter going); the
    // filled slot enters the host's IP stack with sendPacket.
    virtual uint8_t* allocateSendPacket(SessionHandle session, uint32_t size) = 0;
    virtual void sendPacket(SessionHandle session, const uint8_t* packet) = 0;

    // Waits until the event is signalled or `limit` has passed; the outcome is not reported.
    virtual void waitForReadEvent(ReadWaitEvent event, std::chrono::milliseconds limit) = 0;
};

// This system's driver: the TUN driver on Linux, the table from wintun.dll on Windows (a
// missing or incomplete library is the error of createAdapter and openAdapter).
std::unique_ptr<Driver> makeSystemDriver();

}  // namespace quorlin::tunnel
