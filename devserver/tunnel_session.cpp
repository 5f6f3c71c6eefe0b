// Gateways, resources, admission, the data-channel check and what connected devices report.

#include "devserver/control_state.h"
#include "devserver/ipv4_packet.h"
#include "devserver/refusals.h"
#include "devserver/request_fields.h"

namespace quorlin::devserver {
namespace {

// Returns the first gateway whose is_master is the boolean true, otherwise the first in the list;
// a string "true" or a 1 does not count. The list must not be empty, or at(0) throws. The result
// refers into the argument, which has to outlive it.
const Json& masterGateway(const Json& gateways) {
    for (const auto& g : gateways) {
        auto it = g.find("is_master");
        if (it != g.end() && it->is_boolean() && it->get<bool>())
            return g;
    }
    return gateways.at(0);
}

// The fallback covers only an absent member; one that is present but null is returned as null.
Json memberOr(const Json& object, const char* key, Json fallback) {
    auto it = object.find(key);
    return it == object.end() ? fallback : *it;
}

}  // namespace

ApiReply ControlState::gateways() const {
    return ApiReply::ok(gateways_);
}

ApiReply ControlState::resources(const std::string& empNo, const std::string& token) const {
    std::lock_guard lock(mu_);
    // Before sign-in the client asks with its saved account alone; a token, once sent, must hold.
    bool allowed = token.empty() ? findAccount(empNo) != nullptr : findSession(token) != nullptr;
    if (!allowed)
        return ApiReply::refuse(401, kBadToken);
    return ApiReply::ok(resources_);
}

ApiReply ControlState::admission(const std::string& mac, const std::string& uuid,
                                 const std::string& token) {
    std::lock_guard lock(mu_);
    const Session* session = findSession(token);
    if (!session)
        return ApiReply::refuse(401, kBadToken);
    // The uuid is optional, but if sent it must be the one the token was issued for. The checks
    // and the reply below use the session's device, not the caller's text.
    if (!uuid.empty() && uuid != session->deviceUuid) {
        return ApiReply::refuse(401, "登录令牌与当前终端不匹配，请重新登录");
    }
    if (deviceBlocked(session->deviceUuid))
        return ApiReply::refuse(403, kTunnelBlocked);
    // at() throws for an unknown key, so a device must stay in devices_ as long as a session names
    // it.
    Device& device = devices_.at(session->deviceUuid);
    // An empty or overlong mac is ignored rather than refused, and the earlier value stays.
    if (!mac.empty() && mac.size() <= 64)
        device.mac = mac;
    const Json& master = masterGateway(gateways_);
    Json data{{"assigned_vip", formatIpv4Address(device.vip)},
              {"subnet_mask", plan_.subnetMask},
              {"mtu", plan_.mtu},
              {"routes", plan_.routes},
              {"dns_servers", plan_.dnsServers},
              {"gateway_ip", memberOr(master, "public_ip", "")},
              {"gateway_port", memberOr(master, "listen_port", 0)},
              {"gateway_vip", formatIpv4Address(plan_.gatewayVip)}};
    return ApiReply::ok(std::move(data));
}

// Decides whether a data channel may open, and for which address. The token leads to the session's
// device, and vip must parse to that device's own address, while an empty uuid is let through. The
// grant carries the address from the device record; refusals carry 0.
ChannelGrant ControlState::authorizeChannel(const std::string& vip, const std::string& uuid,
                                            const std::string& token) const {
    std::lock_guard lock(mu_);
    if (refuseChannels_)
        return ChannelGrant{503, "数据通道暂不可用", 0};
    const Session* session = findSession(token);
    if (!session)
        return ChannelGrant{401, kBadToken, 0};
    const Device& device = devices_.at(session->deviceUuid);
    auto address = parseIpv4Address(vip);
    if (!address || *address != device.vip || (!uuid.empty() && uuid != device.uuid)) {
        return ChannelGrant{403, "隧道地址与登录终端不符", 0};
    }
    if (deviceBlocked(device.uuid))
        return ChannelGrant{403, kTunnelBlocked, 0};
    return ChannelGrant{200, "", device.vip};
}

// An empty optional means that the request gets no answer at all, which happens when
// answerHeartbeats_ is off. Malformed bodies are still refused in that mode, and valid heartbeats
// are still recorded, with answered set to false.
std::optional<ApiReply> ControlState::heartbeat(const Json& body) {
    if (!body.is_object())
        return ApiReply::refuse(400, kNotAnObject);
    auto uuid = textField(body, "device_uuid");
    auto deviceId = textField(body, "device_id");
    auto mac = textField(body, "mac");
    auto vip = textField(body, "vip");
    for (auto* field : {&uuid, &deviceId, &mac, &vip}) {
        if (!*field)
            return ApiReply::refuse(400, field->error().message);
    }
    auto rx = integerField(body, "rx_bytes");
    auto tx = integerField(body, "tx_bytes");
    for (auto* field : {&rx, &tx}) {
        if (!*field)
            return ApiReply::refuse(400, field->error().message);
    }
    std::lock_guard lock(mu_);
    bool blocked = !uuid->empty() && deviceBlocked(*uuid);
    // A device can also be recognised by its address: if the uuid is missing or not blocked, the
    // owner of the reported vip is looked up, and a block on that owner counts too.
    if (auto address = parseIpv4Address(*vip); address && !blocked) {
        auto owner = vipOwners_.find(*address);
        blocked = owner != vipOwners_.end() && deviceBlocked(owner->second);
    }
    append(heartbeats_, Json{{"time", now()},
                             {"device_uuid", *uuid},
                             {"device_id", *deviceId},
                             {"mac", *mac},
                             {"vip", *vip},
                             {"rx_bytes", *rx},
                             {"tx_bytes", *tx},
                             {"answered", answerHeartbeats_},
                             {"blocked", blocked}});
    if (!answerHeartbeats_)
        return std::nullopt;
    if (blocked)
        return ApiReply::refuse(403, kHeartbeatBlocked);
    return ApiReply::ok(nullptr);
}

// Only records the report; the sessions, the device and its address are left as they are.
ApiReply ControlState::disconnect(const Json& body) {
    if (!body.is_object())
        return ApiReply::refuse(400, kNotAnObject);
    auto uuid = textField(body, "device_uuid");
    auto mac = textField(body, "mac");
    auto vip = textField(body, "vip");
    for (auto* field : {&uuid, &mac, &vip}) {
        if (!*field)
            return ApiReply::refuse(400, field->error().message);
    }
    std::lock_guard lock(mu_);
    append(disconnects_,
           Json{{"time", now()}, {"device_uuid", *uuid}, {"mac", *mac}, {"vip", *vip}});
    return ApiReply::ok(nullptr);
}

ApiReply ControlState::outboundFlow(const Json& body) {
    if (!body.is_object())
        return ApiReply::refuse(400, kNotAnObject);
    auto uuid = textField(body, "device_uuid");
    auto mac = textField(body, "mac");
    auto vip = textField(body, "vip");
    auto dstIp = textField(body, "dst_ip");
    auto protocol = textField(body, "protocol");
    for (auto* field : {&uuid, &mac, &vip, &dstIp, &protocol}) {
        if (!*field)
            return ApiReply::refuse(400, field->error().message);
    }
    auto port = integerField(body, "dst_port");
    if (!port)
        return ApiReply::refuse(400, port.error().message);
    if (*port < 0 || *port > 65535)
        return ApiReply::refuse(400, "字段 dst_port 超出端口范围");
    auto address = parseIpv4Address(*dstIp);
    if (!address)
        return ApiReply::refuse(400, "字段 dst_ip 必须是 IPv4 地址");
    bool denied = false;
    // Runs before mu_ is taken, so deniedFlows_ must not change while requests are served.
    for (const auto& rule : deniedFlows_) {
        // With mask 0xFFFFFF00, address 0x0A010203 becomes 0x0A010200 and must equal the rule's
        // network, so a network with bits outside its mask never matches. A rule port of 0 covers
        // every port; a rule for 443 leaves port 80 alone. One matching rule is enough.
        denied |= (*address & rule.mask) == rule.network && (rule.port == 0 || rule.port == *port);
    }
    std::lock_guard lock(mu_);
    // Recorded before the verdict is returned, so refused flows appear in the list as well, marked
    // denied.
    append(flows_, Json{{"time", now()},
                        {"device_uuid", *uuid},
                        {"mac", *mac},
                        {"vip", *vip},
                        {"dst_ip", *dstIp},
                        {"dst_port", *port},
                        {"protocol", *protocol},
                        {"denied", denied}});
    if (denied)
        return ApiReply::refuse(403, kFlowDenied);
    return ApiReply::ok(nullptr);
}

}  // namespace quorlin::devserver
