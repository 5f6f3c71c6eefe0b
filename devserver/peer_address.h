#pragma once
// Whether a connection's peer is this machine, for the admin interface.

#include <boost/asio/ip/address.hpp>

namespace quorlin::devserver {

// 127.0.0.0/8, ::1, and 127.x written as an IPv4-mapped IPv6 address.
inline bool isLoopbackPeer(const boost::asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6())
            .is_loopback();
    }
    return address.is_loopback();
}

}  // namespace quorlin::devserver
