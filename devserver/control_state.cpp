/*
 * Keeps the accounts, the devices and the pool of tunnel addresses, and answers who owns what and
 * what is blocked. A device gets its address once, when it first registers; a packet's address
 * later leads back to the device and on to its account. isVipBlocked takes mu_ itself, while the
 * helpers it calls take no lock and count on the caller holding it.
 */
#include "devserver/control_state.h"

#include <cstdio>

#include "devserver/ipv4_packet.h"
#include "devserver/request_fields.h"

namespace quorlin::devserver {
namespace {

constexpr size_t kMaxIdentifierLength = 256;

}  // namespace

ControlState::ControlState(SeedData seed, WallClock clock)
    : clock_(std::move(clock)),
      plan_(seed.tunnel),
      gateways_(seed.gateways),
      resources_(seed.resources),
      deniedFlows_(seed.deniedFlows),
      blockedUuids_(seed.blockedDevices.begin(), seed.blockedDevices.end()),
      nextVip_(seed.tunnel.firstVip) {
    for (auto& a : seed.accounts)
        accounts_.push_back(Account{std::move(a), {}});
}

int64_t ControlState::now() const {
    return unixSeconds(clock_());
}

// Matches the username or empNo, and the first match in seed order wins. An empty name is refused
// first, since it would match an account whose empNo is empty.
ControlState::Account* ControlState::findAccount(const std::string& name) {
    if (name.empty())
        return nullptr;
    for (auto& a : accounts_) {
        if (a.seed.username == name || a.seed.empNo == name)
            return &a;
    }
    return nullptr;
}

const ControlState::Account* ControlState::findAccount(const std::string& name) const {
    return const_cast<ControlState*>(this)->findAccount(name);
}

const ControlState::Session* ControlState::findSession(const std::string& token) const {
    if (token.empty())
        return nullptr;
    auto it = sessions_.find(token);
    return it == sessions_.end() ? nullptr : &it->second;
}

// A device is blocked by its own identifier, registered or not, or through the account that last
// registered it. Unblocking the identifier alone therefore does not free a blocked account's
// device.
bool ControlState::deviceBlocked(const std::string& uuid) const {
    if (blockedUuids_.count(uuid))
        return true;
    auto it = devices_.find(uuid);
    if (it == devices_.end())
        return false;
    const Account* owner = findAccount(it->second.username);
    return owner && owner->seed.blocked;
}

Result<uint32_t> ControlState::allocateVip(const std::string& uuid) {
    uint32_t span = plan_.lastVip - plan_.firstVip + 1;
    for (uint32_t tried = 0; tried < span; ++tried) {
        uint32_t candidate = nextVip_;
        // The cursor wraps after lastVip: in a pool of .10 to .12 with the cursor at .12, the
        // candidates are .12, .10 and .11.
        nextVip_ = nextVip_ >= plan_.lastVip ? plan_.firstVip : nextVip_ + 1;
        if (candidate == plan_.gatewayVip || vipOwners_.count(candidate))
            continue;
        vipOwners_[candidate] = uuid;
        return candidate;
    }
    return Error("地址池已耗尽，无法分配内网 VIP");
}

Result<ControlState::Device*> ControlState::deviceFor(const Account& account, const Json& body) {
    std::string fields[4];
    const char* keys[4] = {"device_uuid", "mac", "device_name", "os"};
    for (int i = 0; i < 4; ++i) {
        auto value = textField(body, keys[i]);
        if (!value)
            return value.error();
        if (value->size() > kMaxIdentifierLength) {
            return Error(std::string("字段 ") + keys[i] + " 过长");
        }
        fields[i] = *value;
    }
    if (fields[0].empty())
        return Error("缺少终端标识 device_uuid");
    auto [it, fresh] = devices_.try_emplace(fields[0]);
    Device& d = it->second;
    if (fresh) {
        auto vip = allocateVip(fields[0]);
        if (!vip) {
            // If it stayed, the next attempt would take it for a registered device and skip the
            // allocation, leaving its address 0.
            devices_.erase(it);
            return vip.error();
        }
        char id[32];
        std::snprintf(id, sizeof id, "dev-%04d", nextDeviceNumber_++);
        d.id = id;
        d.uuid = fields[0];
        d.vip = *vip;
    }
    if (!fields[1].empty())
        d.mac = fields[1];
    if (!fields[2].empty())
        d.name = fields[2];
    if (!fields[3].empty())
        d.os = fields[3];
    d.username = account.seed.username;
    return &d;
}

bool ControlState::isVipBlocked(uint32_t vip) const {
    std::lock_guard lock(mu_);
    auto it = vipOwners_.find(vip);
    return it != vipOwners_.end() && deviceBlocked(it->second);
}

// At 10000 entries the oldest 1000 go at once, leaving 9001 after the push, so the cost of
// shifting falls on one append in a thousand.
void ControlState::append(std::vector<Json>& log, Json entry) {
    if (log.size() >= kLogLimit)
        log.erase(log.begin(), log.begin() + kLogLimit / 10);
    log.push_back(std::move(entry));
}

}  // namespace quorlin::devserver
