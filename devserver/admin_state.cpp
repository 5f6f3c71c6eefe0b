// What the admin interface changes and reads.

#include "devserver/control_state.h"
#include "devserver/ipv4_packet.h"

namespace quorlin::devserver {

std::vector<std::string> ControlState::selectUuids(const DeviceSelector& which) const {
    std::vector<std::string> out;
    if (!which.deviceUuid.empty()) {
        out.push_back(which.deviceUuid);
    } else if (!which.vip.empty()) {
        auto address = parseIpv4Address(which.vip);
        auto owner = address ? vipOwners_.find(*address) : vipOwners_.end();
        if (owner != vipOwners_.end())
            out.push_back(owner->second);
    } else if (!which.mac.empty()) {
        for (const auto& [uuid, device] : devices_) {
            if (device.mac == which.mac)
                out.push_back(uuid);
        }
    }
    return out;
}

Result<std::vector<uint32_t>> ControlState::blockDevice(const DeviceSelector& which) {
    return setBlocked(which, true);
}

Result<std::vector<uint32_t>> ControlState::unblockDevice(const DeviceSelector& which) {
    return setBlocked(which, false);
}

Result<std::vector<uint32_t>> ControlState::setBlocked(const DeviceSelector& which, bool blocked) {
    std::lock_guard lock(mu_);
    auto uuids = selectUuids(which);
    if (uuids.empty())
        return Error("没有匹配的终端 (device_uuid、vip 或 mac)");
    std::vector<uint32_t> vips;
    for (const auto& uuid : uuids) {
        if (blocked)
            blockedUuids_.insert(uuid);
        else
            blockedUuids_.erase(uuid);
        if (auto it = devices_.find(uuid); it != devices_.end())
            vips.push_back(it->second.vip);
    }
    return vips;
}

void ControlState::setAnswerHeartbeats(bool answer) {
    std::lock_guard lock(mu_);
    answerHeartbeats_ = answer;
}

void ControlState::setRefuseChannels(bool refuse) {
    std::lock_guard lock(mu_);
    refuseChannels_ = refuse;
}

bool ControlState::answersHeartbeats() const {
    std::lock_guard lock(mu_);
    return answerHeartbeats_;
}

Json ControlState::heartbeatLog() const {
    std::lock_guard lock(mu_);
    return Json(heartbeats_);
}

Json ControlState::flowLog() const {
    std::lock_guard lock(mu_);
    return Json(flows_);
}

Json ControlState::disconnectLog() const {
    std::lock_guard lock(mu_);
    return Json(disconnects_);
}

Json ControlState::deviceList() const {
    std::lock_guard lock(mu_);
    Json out = Json::array();
    for (const auto& [uuid, d] : devices_) {
        out.push_back(Json{{"id", d.id},
                           {"device_uuid", d.uuid},
                           {"mac", d.mac},
                           {"device_name", d.name},
                           {"os", d.os},
                           {"username", d.username},
                           {"vip", formatIpv4Address(d.vip)},
                           {"blocked", deviceBlocked(uuid)}});
    }
    return out;
}

}  // namespace quorlin::devserver
