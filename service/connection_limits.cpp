#include "service/connection_limits.h"

#include <algorithm>

namespace quorlin::service {

ConnectionCaps capsForDescriptors(uint64_t descriptors) {
    ConnectionCaps caps;
    auto share = static_cast<size_t>(std::min<uint64_t>(descriptors / 4, caps.total));
    caps.total = std::max<size_t>(share, 2);
    caps.perUser = std::min(caps.perUser, std::max<size_t>(caps.total / 2, 1));
    return caps;
}

bool ConnectionLimits::tryTake(uint32_t user) {
    size_t& mine = perUser_[user];
    if (total_ >= caps_.total || mine >= caps_.perUser) {
        if (mine == 0)
            perUser_.erase(user);
        return false;
    }
    ++mine;
    ++total_;
    return true;
}

void ConnectionLimits::release(uint32_t user) {
    auto found = perUser_.find(user);
    if (found == perUser_.end())
        return;
    --total_;
    if (--found->second == 0)
        perUser_.erase(found);
}

}  // namespace quorlin::service
