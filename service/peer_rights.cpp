#include "service/peer_rights.h"

#include <algorithm>

namespace quorlin::service {

bool peerMayUse(const PeerCredentials& peer, gid_t serviceGroup) {
    if (peer.uid == 0 || peer.gid == serviceGroup)
        return true;
    return std::find(peer.groups.begin(), peer.groups.end(), serviceGroup) != peer.groups.end();
}

}  // namespace quorlin::service
