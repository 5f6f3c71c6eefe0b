// The network configuration over rtnetlink (libnl-route-3), so that CAP_NET_ADMIN alone is
// enough and no `ip` child process runs. DNS goes through resolvectl where systemd-resolved
// is present; like on Windows its outcome is not examined.

#include <arpa/inet.h>
#include <net/if.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/route.h>

#include <memory>

#include "platform/process.h"
#include "tunnel/netconfig.h"

namespace quorlin::tunnel {
namespace {

// The most routes one deletion of a destination removes.
constexpr int kMaxDeletes = 16;

struct SocketDeleter {
    void operator()(nl_sock* sock) const { nl_socket_free(sock); }
};
struct AddrDeleter {
    void operator()(nl_addr* addr) const { nl_addr_put(addr); }
};
struct RouteDeleter {
    void operator()(rtnl_route* route) const { rtnl_route_put(route); }
};
struct LinkDeleter {
    void operator()(rtnl_link* link) const { rtnl_link_put(link); }
};
struct AddressDeleter {
    void operator()(rtnl_addr* addr) const { rtnl_addr_put(addr); }
};
struct CacheDeleter {
    void operator()(nl_cache* cache) const { nl_cache_free(cache); }
};

using Socket = std::unique_ptr<nl_sock, SocketDeleter>;
using Address = std::unique_ptr<nl_addr, AddrDeleter>;

CommandOutcome failed(const std::string& action, int code) {
    std::string text = nl_geterror(code);
    return CommandOutcome{false, text, action + ": " + text};
}

Socket connectRoute(int* error) {
    Socket sock(nl_socket_alloc());
    if (!sock) {
        *error = -NLE_NOMEM;
        return nullptr;
    }
    *error = nl_connect(sock.get(), NETLINK_ROUTE);
    if (*error < 0)
        return nullptr;
    return sock;
}

Address parseAddress(const std::string& text, int* error) {
    nl_addr* parsed = nullptr;
    *error = nl_addr_parse(text.c_str(), AF_INET, &parsed);
    return Address(*error < 0 ? nullptr : parsed);
}

int prefixLengthOfMask(const std::string& mask) {
    in_addr parsed{};
    if (inet_pton(AF_INET, mask.c_str(), &parsed) != 1)
        return -1;
    return __builtin_popcount(parsed.s_addr);
}

int interfaceIndexOf(const std::string& name) {
    return static_cast<int>(if_nametoindex(name.c_str()));
}

CommandOutcome bringUp(nl_sock* sock, int index) {
    rtnl_link* current = nullptr;
    if (int error = rtnl_link_get_kernel(sock, index, nullptr, &current); error < 0)
        return failed("read link", error);
    std::unique_ptr<rtnl_link, LinkDeleter> link(current);
    std::unique_ptr<rtnl_link, LinkDeleter> change(rtnl_link_alloc());
    rtnl_link_set_flags(change.get(), IFF_UP);
    if (int error = rtnl_link_change(sock, link.get(), change.get(), 0); error < 0)
        return failed("set link up", error);
    return {};
}

std::unique_ptr<rtnl_route, RouteDeleter> routeTo(const RoutePrefix& prefix, int* error) {
    Address destination =
        parseAddress(prefix.destination + "/" + std::to_string(prefix.prefixLength), error);
    if (!destination)
        return nullptr;
    std::unique_ptr<rtnl_route, RouteDeleter> route(rtnl_route_alloc());
    rtnl_route_set_family(route.get(), AF_INET);
    rtnl_route_set_table(route.get(), RT_TABLE_MAIN);
    *error = rtnl_route_set_dst(route.get(), destination.get());
    if (*error < 0)
        return nullptr;
    return route;
}

class LinuxNetConfig final : public NetConfig {
  public:
    CommandOutcome setAddress(const std::string& name, const std::string& address,
                              const std::string& mask) override {
        int index = interfaceIndexOf(name);
        if (index == 0)
            return CommandOutcome{false, "no interface " + name, "interface not found"};
        int prefixLength = prefixLengthOfMask(mask);
        if (prefixLength < 0)
            return CommandOutcome{false, "invalid mask " + mask, "invalid mask"};
        int error = 0;
        Socket sock = connectRoute(&error);
        if (!sock)
            return failed("netlink", error);
        Address local = parseAddress(address + "/" + std::to_string(prefixLength), &error);
        if (!local)
            return failed("parse address", error);
        std::unique_ptr<rtnl_addr, AddressDeleter> entry(rtnl_addr_alloc());
        rtnl_addr_set_ifindex(entry.get(), index);
        rtnl_addr_set_local(entry.get(), local.get());
        // Replacing keeps a reused adapter's identical address from counting as a failure.
        error = rtnl_addr_add(sock.get(), entry.get(), NLM_F_REPLACE);
        if (error < 0)
            return failed("add address", error);
        return bringUp(sock.get(), index);
    }

    void setDNS(const std::string& name, const std::string& server) override {
        (void)systemProcessRunner().run({"resolvectl", "dns", name, server}, true);
    }

    int interfaceIndex(const std::string& name) override { return interfaceIndexOf(name); }

    void deleteRoute(const RoutePrefix& prefix) override {
        int error = 0;
        Socket sock = connectRoute(&error);
        if (!sock)
            return;
        Address destination =
            parseAddress(prefix.destination + "/" + std::to_string(prefix.prefixLength), &error);
        if (!destination)
            return;
        nl_cache* listed = nullptr;
        if (rtnl_route_alloc_cache(sock.get(), AF_INET, 0, &listed) < 0)
            return;
        std::unique_ptr<nl_cache, CacheDeleter> routes(listed);
        // Whoever added them (another tool's routes carry other protocols than ours), except
        // the kernel's own prefix routes of local addresses: those keep a LAN reachable.
        int deleted = 0;
        for (nl_object* item = nl_cache_get_first(listed); item != nullptr && deleted < kMaxDeletes;
             item = nl_cache_get_next(item)) {
            auto* route = reinterpret_cast<rtnl_route*>(item);
            if (rtnl_route_get_table(route) != RT_TABLE_MAIN ||
                rtnl_route_get_protocol(route) == RTPROT_KERNEL ||
                rtnl_route_get_dst(route) == nullptr ||
                nl_addr_cmp(rtnl_route_get_dst(route), destination.get()) != 0)
                continue;
            if (rtnl_route_delete(sock.get(), route, 0) >= 0)
                ++deleted;
        }
    }

    CommandOutcome addRoute(const RoutePrefix& prefix, int interfaceIndex,
                            const std::string& gateway) override {
        int error = 0;
        Socket sock = connectRoute(&error);
        if (!sock)
            return failed("netlink", error);
        auto route = routeTo(prefix, &error);
        if (!route)
            return failed("parse route", error);
        rtnl_route_set_priority(route.get(), 1);
        rtnl_route_set_protocol(route.get(), RTPROT_STATIC);
        rtnl_nexthop* hop = rtnl_route_nh_alloc();
        Address via;
        if (interfaceIndex > 0) {
            rtnl_route_set_scope(route.get(), RT_SCOPE_LINK);
            rtnl_route_nh_set_ifindex(hop, interfaceIndex);
        } else {
            via = parseAddress(gateway, &error);
            if (!via) {
                rtnl_route_nh_free(hop);
                return failed("parse gateway", error);
            }
            rtnl_route_set_scope(route.get(), RT_SCOPE_UNIVERSE);
            rtnl_route_nh_set_gateway(hop, via.get());
        }
        rtnl_route_add_nexthop(route.get(), hop);  // the route owns the hop from here
        error = rtnl_route_add(sock.get(), route.get(), NLM_F_CREATE | NLM_F_EXCL);
        if (error < 0)
            return failed("add route", error);
        return {};
    }
};

}  // namespace

std::unique_ptr<NetConfig> makeSystemNetConfig() {
    return std::make_unique<LinuxNetConfig>();
}

}  // namespace quorlin::tunnel
