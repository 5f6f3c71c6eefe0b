#include "shell/bridge_messages.h"

#include "shell/bridge_sources.h"

namespace quorlin {

std::optional<BridgeCall> parseBridgeCall(const std::string& text) {
    std::optional<Json> parsed = parseJsonText(text, AfterValue::NothingButSpace);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    Json& message = *parsed;
    auto id = message.find("id");
    auto method = message.find("method");
    if (id == message.end() || !id->is_number_integer() || method == message.end() ||
        !method->is_string()) {
        return std::nullopt;
    }
    BridgeCall call;
    call.id = id->get<int64_t>();
    call.method = method->get<std::string>();
    auto args = message.find("args");
    call.args = args == message.end() ? Json::array() : std::move(*args);
    return call;
}

std::string bridgeReply(int64_t id, const Result<Json>& result) {
    Json reply = Json::object();
    reply["id"] = id;
    reply["ok"] = result.ok();
    if (result.ok()) {
        reply["result"] = result.value();
    } else {
        reply["error"] = result.error().message;
    }
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string bridgeEvent(const std::string& name, const std::string& arg) {
    Json event = Json::object();
    event["event"] = name;
    event["arg"] = arg;
    return event.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string bridgeScript(const std::string& transportPrelude,
                         const std::vector<std::string>& methods) {
    std::string script = kBridgeJs;
    const std::string slot = "/*QUORLIN_METHODS*/[]";
    auto at = script.find(slot);
    if (at != std::string::npos)
        script.replace(at, slot.size(), Json(methods).dump());
    return transportPrelude + "\n" + script;
}

const std::string& webkitTransportPrelude() {
    static const std::string prelude = kBridgeWebkitJs;
    return prelude;
}

const std::string& websocketTransportPrelude() {
    static const std::string prelude = kBridgeWebsocketJs;
    return prelude;
}

}  // namespace quorlin
