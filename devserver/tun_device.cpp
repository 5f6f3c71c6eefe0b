/*
 * Creates and configures a TUN interface, then relays packets between it and a PacketSwitch. open
 * attaches the device, sets address, mask and MTU, brings it up, and only then starts reading.
 * Packets from the host arrive through a chain of asynchronous reads in readNext; packets for the
 * host pass through deliver and flush to a TunWriter on the same descriptor. The pending read
 * keeps the device alive, and close ends the chain by cancelling it.
 */
#include "devserver/tun_device.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tunnel/virtio_net_header.h"

namespace quorlin::devserver {
namespace {

Error systemError(const std::string& what) {
    return Error(what + ": " + std::strerror(errno));
}

void setAddress(ifreq& req, uint32_t address) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(address);
    std::memcpy(&req.ifr_addr, &sin, sizeof sin);
}

Result<void> configure(const std::string& name, uint32_t address, uint32_t mask, int mtu) {
    int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return systemError("socket for interface settings");
    ifreq req{};
    std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
    auto run = [&](unsigned long request, const char* what) -> Result<void> {
        if (::ioctl(sock, request, &req) < 0)
            return systemError(what);
        return {};
    };
    Result<void> outcome;
    setAddress(req, address);
    // One ifreq serves all the requests: its name stays while the other fields share a union, so
    // each value is filled in just before its own call. After a failure the remaining steps are
    // skipped.
    if (outcome = run(SIOCSIFADDR, "set the address"); outcome) {
        setAddress(req, mask);
        outcome = run(SIOCSIFNETMASK, "set the mask");
    }
    if (outcome) {
        req.ifr_mtu = mtu;
        outcome = run(SIOCSIFMTU, "set the MTU");
    }
    // The current flags are read first so that the write below adds to them instead of clearing
    // the others.
    if (outcome)
        outcome = run(SIOCGIFFLAGS, "read the flags");
    if (outcome) {
        req.ifr_flags |= IFF_UP | IFF_RUNNING;
        outcome = run(SIOCSIFFLAGS, "bring the device up");
    }
    ::close(sock);
    return outcome;
}

}  // namespace

Result<std::shared_ptr<TunDevice>> TunDevice::open(net::io_context& io, const std::string& name,
                                                   uint32_t address, uint32_t mask, int mtu,
                                                   PacketSwitch& packets, const ServerLog& log) {
    if (name.empty() || name.size() >= IFNAMSIZ) {
        return Error("TUN device name must have 1 to 15 characters");
    }
    int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return systemError("open /dev/net/tun");
    ifreq req{};
    // Virtio-net headers let the writer hand the host merged TCP segments (tunnel/tcp_coalescer.h).
    req.ifr_flags = IFF_TUN | IFF_NO_PI | IFF_VNET_HDR;
    std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &req) < 0) {
        // Built before close, which may overwrite errno.
        auto error = systemError("create TUN device " + name);
        ::close(fd);
        return error;
    }
    // Uses the name the kernel wrote back into req, which differs from the requested one for a
    // pattern such as "tun%d".
    if (auto ok = configure(req.ifr_name, address, mask, mtu); !ok) {
        ::close(fd);
        return Error::wrap("configure TUN device " + name, ok.error());
    }
    // From here the device's descriptor_ owns fd and closes it; writer_ only borrows it.
    std::shared_ptr<TunDevice> device(new TunDevice(io, fd, packets, log));
    // Cannot move into the constructor, because shared_from_this needs the shared_ptr to exist.
    device->readNext();
    return device;
}

TunDevice::TunDevice(net::io_context& io, int fd, PacketSwitch& packets, const ServerLog& log)
    : descriptor_(io, fd), packets_(packets), log_(log), writer_(fd, log) {}

TunDevice::~TunDevice() {
    beast::error_code ignored;
    descriptor_.close(ignored);
}

// One read is outstanding at a time, and the packet is copied out of buffer_ before the next
// begins. Any error ends the chain and drops its reference.
void TunDevice::readNext() {
    descriptor_.async_read_some(
        net::buffer(buffer_), [self = shared_from_this()](beast::error_code ec, size_t n) {
            if (ec == net::error::operation_aborted || ec == net::error::bad_descriptor)
                return;
            if (ec) {
                self->log_.important("TUN read failed: " + ec.message());
                return;
            }
            // The device offers no offloads, so every packet read is whole behind an empty
            // virtio-net header.
            if (n > tunnel::kVirtioNetHeaderBytes) {
                self->packets_.fromTun(Packet(self->buffer_.begin() + tunnel::kVirtioNetHeaderBytes,
                                              self->buffer_.begin() + n));
            }
            self->readNext();
        });
}

void TunDevice::deliver(Packet packet) {
    writer_.write(std::move(packet));
}

void TunDevice::flush() {
    writer_.flush();
}

void TunDevice::close(bool) {
    // Only cancels the read. The descriptor stays open for writer_ until the last reference is
    // gone.
    net::post(descriptor_.get_executor(), [self = shared_from_this()] {
        beast::error_code ignored;
        self->descriptor_.cancel(ignored);
    });
}

}  // namespace quorlin::devserver
