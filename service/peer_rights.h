#pragma once
// Who may use the service on Linux: root, and members of the service's group (by the peer's
// primary or supplementary groups as the kernel reports them for the connection).

#include <sys/types.h>
#include <string>
#include <vector>

namespace quorlin::service {

struct PeerCredentials {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups
};

bool peerMayUse(const PeerCredentials& peer, gid_t serviceGroup);

}  // namespace quorlin::service
