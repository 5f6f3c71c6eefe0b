#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tunnel/tun_driver.h"

namespace quorlin::tunnel {
namespace {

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

class TunDevice final : public PacketDevice {
  public:
    explicit TunDevice(int fd) : fd_(fd) {}
    ~TunDevice() override { ::close(fd_); }
    TunDevice(const TunDevice&) = delete;
    TunDevice& operator=(const TunDevice&) = delete;

    Result<void> start() override {
        int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0)
            return systemError("set non-blocking");
        started_ = true;
        return {};
    }

    void stop() override { started_ = false; }

    size_t readPacket(std::span<uint8_t> buffer) override {
        if (!started_)
            return 0;
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        return n > 0 ? static_cast<size_t>(n) : 0;
    }

    bool writePacket(std::span<const uint8_t> packet) override {
        if (!started_ || packet.empty() || packet.size() > kMaxPacketBytes)
            return false;
        // A full device queue drops the packet.
        return ::write(fd_, packet.data(), packet.size()) == static_cast<ssize_t>(packet.size());
    }

    void waitReadable(std::chrono::milliseconds limit) override {
        pollfd readable{fd_, POLLIN, 0};
        (void)::poll(&readable, 1, static_cast<int>(limit.count()));
    }

  private:
    const int fd_;
    bool started_ = false;  // set and cleared while no thread reads or writes
};

class TunDeviceOpener final : public PacketDeviceOpener {
  public:
    Result<std::unique_ptr<PacketDevice>> create(const std::string& name) override {
        // IFF_TUN_EXCL refuses a name that is taken.
        auto fd = attach(name, IFF_TUN_EXCL);
        if (!fd)
            return fd.error();
        return std::unique_ptr<PacketDevice>(std::make_unique<TunDevice>(*fd));
    }

    Result<std::unique_ptr<PacketDevice>> open(const std::string& name) override {
        // Without this test TUNSETIFF would quietly create a device of that name.
        if (::if_nametoindex(name.c_str()) == 0)
            return Error("adapter " + name + " not found");
        auto fd = attach(name, 0);
        if (!fd)
            return fd.error();
        return std::unique_ptr<PacketDevice>(std::make_unique<TunDevice>(*fd));
    }
};

}  // namespace

std::unique_ptr<PacketDeviceOpener> makeTunDeviceOpener() {
    return std::make_unique<TunDeviceOpener>();
}

std::unique_ptr<PacketDeviceOpener> makeSystemDeviceOpener() {
    return makeTunDeviceOpener();
}

}  // namespace quorlin::tunnel
