// Address and route notifications over rtnetlink (libnl), read on a thread of the watch that
// waits in poll on the netlink socket and on an eventfd that the destructor signals.

#include <linux/rtnetlink.h>
#include <netlink/msg.h>
#include <netlink/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <thread>

#include "tunnel/network_watch.h"
#include "tunnel/route_protocol_linux.h"

namespace quorlin::tunnel {
namespace {

struct SocketDeleter {
    void operator()(nl_sock* sock) const { nl_socket_free(sock); }
};
using Socket = std::unique_ptr<nl_sock, SocketDeleter>;

// The tunnel's own route changes are its doing, not news of the network.
bool isNews(nlmsghdr* header) {
    if (header->nlmsg_type != RTM_NEWROUTE && header->nlmsg_type != RTM_DELROUTE)
        return true;
    const auto* route = static_cast<const rtmsg*>(nlmsg_data(header));
    return route->rtm_protocol != kTunnelRouteProtocol;
}

class NetlinkWatch final : public Watch {
  public:
    NetlinkWatch(Socket sock, int wake, std::function<void()> changed)
        : sock_(std::move(sock)), wake_(wake), changed_(std::move(changed)) {
        nl_socket_modify_cb(sock_.get(), NL_CB_VALID, NL_CB_CUSTOM, &NetlinkWatch::onMessage, this);
        thread_ = std::thread([this] { run(); });
    }

    ~NetlinkWatch() override {
        uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
        thread_.join();
        close(wake_);
    }

  private:
    static int onMessage(nl_msg* msg, void* self) {
        auto* watch = static_cast<NetlinkWatch*>(self);
        if (isNews(nlmsg_hdr(msg)))
            watch->news_ = true;
        return NL_OK;
    }

    void run() {
        pollfd waits[2] = {{nl_socket_get_fd(sock_.get()), POLLIN, 0}, {wake_, POLLIN, 0}};
        while (true) {
            if (poll(waits, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (waits[1].revents != 0)
                return;
            news_ = false;
            int read = nl_recvmsgs_default(sock_.get());
            // A full socket buffer lost notifications: something changed all the same.
            if (news_ || read == -NLE_NOMEM)
                changed_();
            else if (read < 0 && read != -NLE_AGAIN)
                return;
        }
    }

    Socket sock_;
    int wake_;
    std::function<void()> changed_;
    bool news_ = false;  // watch thread only
    std::thread thread_;
};

Socket subscribe() {
    Socket sock(nl_socket_alloc());
    if (!sock)
        return nullptr;
    nl_socket_disable_seq_check(sock.get());
    if (nl_connect(sock.get(), NETLINK_ROUTE) < 0 ||
        nl_socket_add_memberships(sock.get(), RTNLGRP_IPV4_IFADDR, RTNLGRP_IPV4_ROUTE, 0) < 0 ||
        nl_socket_set_nonblocking(sock.get()) < 0)
        return nullptr;
    return sock;
}

}  // namespace

std::unique_ptr<Watch> watchNetworkChanges(std::function<void()> changed) {
    Socket sock = subscribe();
    if (!sock)
        return nullptr;
    int wake = eventfd(0, EFD_CLOEXEC);
    if (wake < 0)
        return nullptr;
    return std::make_unique<NetlinkWatch>(std::move(sock), wake, std::move(changed));
}

}  // namespace quorlin::tunnel
