#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tunnel/tcp_coalescer.h"
#include "tunnel/tcp_segmenter.h"
#include "tunnel/tun_driver.h"
#include "tunnel/virtio_net_header.h"

namespace quorlin::tunnel {

static_assert(kTunTcpOffloads == (TUN_F_CSUM | TUN_F_TSO4));

namespace {

// Written packets held for one flush at most: bounds the memory and the delay a burst adds.
constexpr size_t kMaxHeldPackets = 256;

Error systemError(const std::string& action) {
    // EBUSY from TUNSETIFF: another process has the device attached.
    ErrorKind kind = errno == EBUSY ? ErrorKind::InUse : ErrorKind::Other;
    return Error(kind, action + ": " + std::strerror(errno));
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

struct Attached {
    int fd = -1;
    bool offloads = false;  // virtio-net headers in front of every packet, TSO and checksums
};

// Attaches with the offloads when the kernel takes them, as the plain device otherwise. A
// refused offload request leaves the headers switched on, so that descriptor is closed and the
// name attached again without them (a device this call created vanishes in between and is
// made anew).
Result<Attached> attachWithOffloads(const std::string& name, short extraFlags, unsigned offloads) {
    if (offloads != kTunNoOffloads) {
        auto fd = attach(name, static_cast<short>(extraFlags | IFF_VNET_HDR));
        if (!fd)
            return fd.error();
        int headerBytes = static_cast<int>(kVirtioNetHeaderBytes);
        if (::ioctl(*fd, TUNSETVNETHDRSZ, &headerBytes) == 0 &&
            ::ioctl(*fd, TUNSETOFFLOAD, static_cast<unsigned long>(offloads)) == 0) {
            return Attached{*fd, true};
        }
        ::close(*fd);
    }
    auto fd = attach(name, extraFlags);
    if (!fd)
        return fd.error();
    return Attached{*fd, false};
}

// The reading side of an offloading device: one read may stand for many packets.
class OffloadReader {
  public:
    // The next packet, copied into `buffer`, reading again once the last read is used up; 0
    // when the device has nothing. Reads the segmenter refuses are dropped.
    size_t next(int fd, std::span<uint8_t> buffer) {
        while (true) {
            while (next_ < packets_.count()) {
                PacketView packet = packets_[next_++];
                if (packet.size() <= buffer.size()) {
                    std::memcpy(buffer.data(), packet.data(), packet.size());
                    return packet.size();
                }
            }
            ssize_t n = ::read(fd, read_.data(), read_.size());
            if (n <= 0)
                return 0;
            packets_.clear();
            next_ = 0;
            (void)splitIntoPackets({read_.data(), static_cast<size_t>(n)}, packets_);
        }
    }
    bool holdsPackets() const { return next_ < packets_.count(); }
    void clear() {
        packets_.clear();
        next_ = 0;
    }

  private:
    std::vector<uint8_t> read_ = std::vector<uint8_t>(kVirtioNetHeaderBytes + kMaxPacketBytes);
    PacketBatch packets_;  // what the last read stood for
    size_t next_ = 0;      // the next of them to hand out
};

// The writing side of an offloading device: packets held until the flush, then merged.
class OffloadWriter {
  public:
    void hold(int fd, std::span<const uint8_t> packet) {
        std::memcpy(held_.append(packet.size()), packet.data(), packet.size());
        if (held_.count() >= kMaxHeldPackets)
            flush(fd);
    }
    void flush(int fd) {
        if (held_.empty())
            return;
        views_.clear();
        for (size_t i = 0; i < held_.count(); ++i)
            views_.push_back(held_[i]);
        coalescer_.prepare(views_);
        const PacketBatch& writes = coalescer_.writes();
        // A full device queue drops the packet, as a network card's would.
        for (size_t i = 0; i < writes.count(); ++i) {
            ssize_t written = ::write(fd, writes[i].data(), writes[i].size());
            (void)written;
        }
        held_.clear();
    }
    void clear() { held_.clear(); }

  private:
    PacketBatch held_;
    std::vector<PacketView> views_;
    TcpCoalescer coalescer_;
};

class TunDevice final : public PacketDevice {
  public:
    explicit TunDevice(Attached attached) : fd_(attached.fd), offloads_(attached.offloads) {}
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

    void stop() override {
        started_ = false;
        reader_.clear();
        writer_.clear();
    }

    size_t readPacket(std::span<uint8_t> buffer) override {
        if (!started_)
            return 0;
        if (offloads_)
            return reader_.next(fd_, buffer);
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        return n > 0 ? static_cast<size_t>(n) : 0;
    }

    bool writePacket(std::span<const uint8_t> packet) override {
        if (!started_ || packet.empty() || packet.size() > kMaxPacketBytes)
            return false;
        if (offloads_) {
            writer_.hold(fd_, packet);
            return true;
        }
        // A full device queue drops the packet.
        return ::write(fd_, packet.data(), packet.size()) == static_cast<ssize_t>(packet.size());
    }

    void flushWrites() override {
        if (started_ && offloads_)
            writer_.flush(fd_);
    }

    void waitReadable(std::chrono::milliseconds limit) override {
        if (offloads_ && reader_.holdsPackets())
            return;
        pollfd readable{fd_, POLLIN, 0};
        (void)::poll(&readable, 1, static_cast<int>(limit.count()));
    }

  private:
    const int fd_;
    const bool offloads_;
    bool started_ = false;  // set and cleared while no thread reads or writes
    OffloadReader reader_;  // reading thread only
    OffloadWriter writer_;  // writing thread only
};

class TunDeviceOpener final : public PacketDeviceOpener {
  public:
    explicit TunDeviceOpener(unsigned offloads) : offloads_(offloads) {}

    Result<std::unique_ptr<PacketDevice>> create(const std::string& name) override {
        // IFF_TUN_EXCL refuses a name that is taken.
        auto attached = attachWithOffloads(name, IFF_TUN_EXCL, offloads_);
        if (!attached)
            return attached.error();
        return std::unique_ptr<PacketDevice>(std::make_unique<TunDevice>(*attached));
    }

    Result<std::unique_ptr<PacketDevice>> open(const std::string& name) override {
        // Without this test TUNSETIFF would quietly create a device of that name.
        if (::if_nametoindex(name.c_str()) == 0)
            return Error("adapter " + name + " not found");
        auto attached = attachWithOffloads(name, 0, offloads_);
        if (!attached)
            return attached.error();
        return std::unique_ptr<PacketDevice>(std::make_unique<TunDevice>(*attached));
    }

  private:
    const unsigned offloads_;
};

}  // namespace

std::unique_ptr<PacketDeviceOpener> makeTunDeviceOpener(unsigned offloads) {
    return std::make_unique<TunDeviceOpener>(offloads);
}

std::unique_ptr<PacketDeviceOpener> makeSystemDeviceOpener() {
    return makeTunDeviceOpener();
}

}  // namespace quorlin::tunnel
