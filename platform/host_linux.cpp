/*
 * Answers host queries on Linux through gethostname and getifaddrs. getifaddrs yields one flat
 * list in which an interface turns up once for its link and again for its addresses, so the code
 * walks it twice: link entries first create the interfaces with their index and hardware address,
 * then IPv4 and IPv6 entries join them by name. Nothing is cached, so each call reads the system
 * afresh, and the one shared object holds no state.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/host.h"

namespace quorlin {
namespace {

int prefixLengthOf(const sockaddr* mask) {
    if (mask == nullptr)
        return 0;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    if (mask->sa_family == AF_INET) {
        bytes =
            reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
        size = 4;
    } else if (mask->sa_family == AF_INET6) {
        bytes = reinterpret_cast<const uint8_t*>(
            &reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
        size = 16;
    }
    int bits = 0;
    for (size_t i = 0; i < size; ++i)
        bits += __builtin_popcount(bytes[i]);
    return bits;
}

// Returns false and leaves `out` untouched for families other than IPv4 and IPv6, which is how the
// second pass of interfaces() skips the link entries.
bool addressText(const sockaddr* addr, InterfaceAddress& out) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text,
                  sizeof text);
        out.isIPv6 = false;
    } else if (addr->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr, text,
                  sizeof text);
        out.isIPv6 = true;
    } else {
        return false;
    }
    out.address = text;
    return true;
}

// Finds the interface by name or appends a new one. The reference points into `list`, so it holds
// only until a later call appends.
NetInterface& entryFor(std::vector<NetInterface>& list, const char* name) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const NetInterface& i) { return i.name == name; });
    if (it != list.end())
        return *it;
    NetInterface fresh;
    fresh.name = name;
    fresh.index = static_cast<int>(if_nametoindex(name));
    list.push_back(std::move(fresh));
    return list.back();
}

// The kernel gives loopback and some virtual links an all-zero address; that is no hardware
// address, and taking it would give every Linux host the same device identity.
std::vector<uint8_t> hardwareAddressOf(const sockaddr_ll* link) {
    std::vector<uint8_t> bytes(link->sll_addr, link->sll_addr + link->sll_halen);
    bool allZero = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
    return allZero ? std::vector<uint8_t>{} : bytes;
}

class LinuxHostInfo final : public HostInfo {
  public:
    Result<std::string> hostName() override {
        char name[HOST_NAME_MAX + 1] = {};
        // The last byte is held back, so a name cut short without a terminator still ends in the
        // zero set above.
        if (gethostname(name, sizeof name - 1) != 0)
            return Error(std::strerror(errno));
        return std::string(name);
    }

    Result<std::vector<NetInterface>> interfaces() override {
        ifaddrs* head = nullptr;
        if (getifaddrs(&head) != 0)
            return Error(std::string("getifaddrs: ") + std::strerror(errno));
        // Frees the list on every return path; the entries walked below belong to it.
        std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> guard(head, freeifaddrs);

        // Link entries come first, in the kernel's order; addresses follow and join them.
        std::vector<NetInterface> list;
        for (ifaddrs* it = head; it != nullptr; it = it->ifa_next) {
            if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET)
                continue;
            auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
            NetInterface& entry = entryFor(list, it->ifa_name);
            entry.index = link->sll_ifindex;
            entry.hardwareAddress = hardwareAddressOf(link);
        }
        for (ifaddrs* it = head; it != nullptr; it = it->ifa_next) {
            if (it->ifa_addr == nullptr)
                continue;
            InterfaceAddress address;
            if (!addressText(it->ifa_addr, address))
                continue;
            address.prefixLength = prefixLengthOf(it->ifa_netmask);
            // An interface without a link entry is created here, with its index looked up by name
            // and no hardware address.
            entryFor(list, it->ifa_name).addresses.push_back(std::move(address));
        }
        return list;
    }
};

}  // namespace

HostInfo& systemHostInfo() {
    static LinuxHostInfo info;
    return info;
}

}  // namespace quorlin
