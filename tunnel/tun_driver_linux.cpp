#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tunnel/tun_driver.h"

namespace quorlin::tunnel {
namespace {

// The largest IPv4 packet; a TUN read never yields more.
constexpr size_t kMaxPacket = 65535;

struct TunAdapter {
    int fd = -1;
};

struct TunSession {
    int fd = -1;  // the adapter's descriptor, non-blocking while the session runs
    std::vector<uint8_t> receiveBuffer = std::vector<uint8_t>(kMaxPacket);
    std::vector<uint8_t> sendBuffer = std::vector<uint8_t>(kMaxPacket);
    uint32_t sendSize = 0;
};

Error systemError(const std::string& action) {
    return Error(action + ": " + std::strerror(errno));
}

Result<int> attach(const std::string& name, short extraFlags) {
    if (name.empty() || name.size() >= IFNAMSIZ)
        return Error("invalid adapter name: " + name);
    int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return systemError("open /dev/net/tun");
    ifreq request{};
    std::memcpy(request.ifr_name, name.data(), name.size());
    request.ifr_flags = static_cast<short>(IFF_TUN | IFF_NO_PI | extraFlags);
    if (::ioctl(fd, TUNSETIFF, &request) < 0) {
        Error error = systemError("attach " + name);
        ::close(fd);
        return error;
    }
    return fd;
}

TunAdapter* adapterOf(AdapterHandle handle) {
    return reinterpret_cast<TunAdapter*>(handle);
}
TunSession* sessionOf(SessionHandle handle) {
    return reinterpret_cast<TunSession*>(handle);
}

class TunDriver final : public Driver {
  public:
    Result<AdapterHandle> createAdapter(const std::string& name, const std::string&) override {
        // IFF_TUN_EXCL refuses a name that is taken, like creating a second Wintun adapter.
        auto fd = attach(name, IFF_TUN_EXCL);
        if (!fd)
            return fd.error();
        return AdapterHandle(reinterpret_cast<std::uintptr_t>(new TunAdapter{*fd}));
    }

    Result<AdapterHandle> openAdapter(const std::string& name) override {
        // Without this test TUNSETIFF would quietly create a device of that name.
        if (::if_nametoindex(name.c_str()) == 0)
            return Error("adapter " + name + " not found");
        auto fd = attach(name, 0);
        if (!fd)
            return fd.error();
        return AdapterHandle(reinterpret_cast<std::uintptr_t>(new TunAdapter{*fd}));
    }

    void closeAdapter(AdapterHandle handle) override {
        TunAdapter* adapter = adapterOf(handle);
        if (adapter == nullptr)
            return;
        ::close(adapter->fd);
        delete adapter;
    }

    Result<SessionHandle> startSession(AdapterHandle handle, uint32_t) override {
        TunAdapter* adapter = adapterOf(handle);
        if (adapter == nullptr)
            return Error("no adapter");
        int flags = ::fcntl(adapter->fd, F_GETFL);
        if (flags < 0 || ::fcntl(adapter->fd, F_SETFL, flags | O_NONBLOCK) < 0)
            return systemError("set non-blocking");
        auto* session = new TunSession;
        session->fd = adapter->fd;
        return SessionHandle(reinterpret_cast<std::uintptr_t>(session));
    }

    void endSession(SessionHandle handle) override {
        TunSession* session = sessionOf(handle);
        delete session;
    }

    ReadWaitEvent getReadWaitEvent(SessionHandle handle) override {
        return ReadWaitEvent(static_cast<std::uintptr_t>(handle));
    }

    const uint8_t* receivePacket(SessionHandle handle, uint32_t* size) override {
        TunSession* session = sessionOf(handle);
        ssize_t n =
            ::read(session->fd, session->receiveBuffer.data(), session->receiveBuffer.size());
        if (n <= 0)
            return nullptr;
        *size = static_cast<uint32_t>(n);
        return session->receiveBuffer.data();
    }

    void releaseReceivePacket(SessionHandle, const uint8_t*) override {}

    uint8_t* allocateSendPacket(SessionHandle handle, uint32_t size) override {
        TunSession* session = sessionOf(handle);
        if (size == 0 || size > session->sendBuffer.size())
            return nullptr;
        session->sendSize = size;
        return session->sendBuffer.data();
    }

    void sendPacket(SessionHandle handle, const uint8_t* packet) override {
        TunSession* session = sessionOf(handle);
        // A full device queue drops the packet, as a full ring would.
        (void)::write(session->fd, packet, session->sendSize);
    }

    void waitForReadEvent(ReadWaitEvent event, std::chrono::milliseconds limit) override {
        auto* session = reinterpret_cast<TunSession*>(event);
        pollfd readable{session->fd, POLLIN, 0};
        (void)::poll(&readable, 1, static_cast<int>(limit.count()));
    }
};

}  // namespace

std::unique_ptr<Driver> makeTunDriver() {
    return std::make_unique<TunDriver>();
}

std::unique_ptr<Driver> makeSystemDriver() {
    return makeTunDriver();
}

}  // namespace quorlin::tunnel
