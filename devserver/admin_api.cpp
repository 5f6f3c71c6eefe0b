#include "devserver/admin_api.h"

#include "devserver/ipv4_packet.h"
#include "devserver/request_fields.h"

namespace quorlin::devserver {
namespace {

Json addressList(const std::vector<uint32_t>& vips) {
    Json out = Json::array();
    for (uint32_t v : vips)
        out.push_back(formatIpv4Address(v));
    return out;
}

// An empty body reads as an empty object, so that actions without arguments need none.
Result<Json> bodyObject(const HttpRequest& request) {
    if (request.body().empty())
        return Json::object();
    Json parsed = Json::parse(request.body(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return Error("body must be a JSON object");
    return parsed;
}

Result<DeviceSelector> selector(const Json& body) {
    DeviceSelector which;
    auto uuid = textField(body, "device_uuid");
    auto vip = textField(body, "vip");
    auto mac = textField(body, "mac");
    for (auto* field : {&uuid, &vip, &mac}) {
        if (!*field)
            return field->error();
    }
    which.deviceUuid = *uuid;
    which.vip = *vip;
    which.mac = *mac;
    return which;
}

ApiReply blockAction(ServerContext& ctx, const Json& body, bool block) {
    auto which = selector(body);
    if (!which)
        return ApiReply::refuse(400, which.error().message);
    auto vips = block ? ctx.state.blockDevice(*which) : ctx.state.unblockDevice(*which);
    if (!vips)
        return ApiReply::refuse(404, vips.error().message);
    ctx.log.important(std::string(block ? "admin: blocked " : "admin: unblocked ") +
                      addressList(*vips).dump());
    return ApiReply::ok(Json{{"vips", addressList(*vips)}});
}

ApiReply dropChannels(ServerContext& ctx, const Json& body) {
    auto mode = textField(body, "mode");
    if (!mode)
        return ApiReply::refuse(400, mode.error().message);
    if (!mode->empty() && *mode != "close" && *mode != "reset") {
        return ApiReply::refuse(400, "mode must be \"close\" or \"reset\"");
    }
    size_t n = ctx.packets.closeAll(*mode == "reset");
    ctx.log.important("admin: dropped " + std::to_string(n) + " data channel(s)");
    return ApiReply::ok(Json{{"dropped", n}});
}

ApiReply heartbeatSwitch(ServerContext& ctx, bool answer) {
    ctx.state.setAnswerHeartbeats(answer);
    ctx.log.important(answer ? "admin: heartbeats answered again" : "admin: heartbeats unanswered");
    return ApiReply::ok(Json{{"answering", answer}});
}

ApiReply channelSwitch(ServerContext& ctx, bool refuse) {
    ctx.state.setRefuseChannels(refuse);
    ctx.log.important(refuse ? "admin: data channels refused" : "admin: data channels accepted");
    return ApiReply::ok(Json{{"refusing", refuse}});
}

ApiReply adminReply(ServerContext& ctx, const HttpRequest& request, const std::string& path) {
    bool get = request.method() == http::verb::get;
    bool post = request.method() == http::verb::post;
    if (get && path == "/admin/devices")
        return ApiReply::ok(ctx.state.deviceList());
    if (get && path == "/admin/heartbeats")
        return ApiReply::ok(ctx.state.heartbeatLog());
    if (get && path == "/admin/flows")
        return ApiReply::ok(ctx.state.flowLog());
    if (get && path == "/admin/disconnects")
        return ApiReply::ok(ctx.state.disconnectLog());
    if (get && path == "/admin/channels") {
        return ApiReply::ok(addressList(ctx.packets.connectedVips()));
    }
    if (!post)
        return ApiReply::refuse(404, "no such admin action");
    auto body = bodyObject(request);
    if (!body)
        return ApiReply::refuse(400, body.error().message);
    if (path == "/admin/block")
        return blockAction(ctx, *body, true);
    if (path == "/admin/unblock")
        return blockAction(ctx, *body, false);
    if (path == "/admin/heartbeats/stop")
        return heartbeatSwitch(ctx, false);
    if (path == "/admin/heartbeats/resume")
        return heartbeatSwitch(ctx, true);
    if (path == "/admin/channels/drop")
        return dropChannels(ctx, *body);
    if (path == "/admin/channels/refuse")
        return channelSwitch(ctx, true);
    if (path == "/admin/channels/accept")
        return channelSwitch(ctx, false);
    return ApiReply::refuse(404, "no such admin action");
}

}  // namespace

HttpResponse handleAdmin(ServerContext& ctx, const HttpRequest& request, const Target& target) {
    return envelopeResponse(request, adminReply(ctx, request, target.path));
}

}  // namespace quorlin::devserver
