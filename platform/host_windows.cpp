// Winsock comes before windows.h, which would otherwise pull in its older version.
#include <winsock2.h>

#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <iterator>
#include <memory>
#include <optional>

#include "platform/host.h"
#include "platform/win32_text.h"

namespace quorlin {
namespace {

// The adapter list may grow between the size query and the call; a few attempts suffice.
constexpr int kAdapterListAttempts = 4;
constexpr ULONG kInitialAdapterBuffer = 16 * 1024;

// Leaves out lists that interfaceOf never reads; only unicast addresses are used.
constexpr ULONG kAdapterFlags =
    GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;

// Gives nullopt for an entry with no socket address, of another family, or that inet_ntop cannot
// write; interfaceOf then drops that address but keeps the adapter.
std::optional<InterfaceAddress> addressOf(const IP_ADAPTER_UNICAST_ADDRESS& unicast) {
    const sockaddr* raw = unicast.Address.lpSockaddr;
    if (raw == nullptr)
        return std::nullopt;
    InterfaceAddress out;
    char text[INET6_ADDRSTRLEN] = {};
    if (raw->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(raw);
        if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr)
            return std::nullopt;
    } else if (raw->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(raw);
        if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr)
            return std::nullopt;
        out.isIPv6 = true;
    } else {
        return std::nullopt;
    }
    out.address = text;
    out.prefixLength = unicast.OnLinkPrefixLength;
    return out;
}

// Copies what it needs out of the adapter record, because the record and the strings and lists it
// points to live in the buffer that interfaces() frees on return.
NetInterface interfaceOf(const IP_ADAPTER_ADDRESSES& adapter) {
    NetInterface out;
    // IfIndex is the IPv4 index; an adapter bound to IPv6 alone has only the IPv6 one.
    out.index = static_cast<int>(adapter.IfIndex != 0 ? adapter.IfIndex : adapter.Ipv6IfIndex);
    if (adapter.FriendlyName != nullptr)
        out.name = toUtf8(adapter.FriendlyName);
    // A length of 0 makes an empty range, so an adapter without a hardware address gets an empty
    // vector.
    out.hardwareAddress.assign(adapter.PhysicalAddress,
                               adapter.PhysicalAddress + adapter.PhysicalAddressLength);
    for (auto* unicast = adapter.FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
        if (auto address = addressOf(*unicast))
            out.addresses.push_back(*address);
    }
    return out;
}

class WindowsHostInfo final : public HostInfo {
  public:
    Result<std::string> hostName() override {
        wchar_t name[256];
        DWORD size = static_cast<DWORD>(std::size(name));
        // `size` goes in as the capacity, 256, and comes back as the length without the
        // terminator, so the view below covers just the name.
        if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) {
            return Error("host name: " + windowsErrorText(GetLastError()));
        }
        return toUtf8(std::wstring_view(name, size));
    }

    Result<std::vector<NetInterface>> interfaces() override {
        ULONG size = kInitialAdapterBuffer;
        std::unique_ptr<char[]> buffer;
        ULONG status = ERROR_BUFFER_OVERFLOW;
        // `status` starts as an overflow so that the first attempt runs. When the buffer is too
        // small, the call stores the size it needs in `size`, and the next attempt allocates that
        // much: 16384 may become 20000. If the last attempt overflows too, that status is reported
        // as an error below.
        for (int attempt = 0; attempt < kAdapterListAttempts && status == ERROR_BUFFER_OVERFLOW;
             ++attempt) {
            buffer = std::make_unique<char[]>(size);
            status =
                GetAdaptersAddresses(AF_UNSPEC, kAdapterFlags, nullptr,
                                     reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
        }
        std::vector<NetInterface> out;
        // Finding no addresses at all is an empty list, not an error.
        if (status == ERROR_NO_DATA)
            return out;
        if (status != NO_ERROR)
            return Error("list interfaces: " + windowsErrorText(status));
        for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get());
             adapter != nullptr; adapter = adapter->Next) {
            out.push_back(interfaceOf(*adapter));
        }
        return out;
    }
};

}  // namespace

HostInfo& systemHostInfo() {
    static WindowsHostInfo host;
    return host;
}

}  // namespace quorlin
