#pragma once
// Turns one HTTP request into its response: the client API under /api/v1/client/ (with the
// cross-origin headers the page needs), the admin interface under /admin/ (loopback peers only,
// never from a web page), 404 for everything else. Never throws.

#include <optional>

#include "devserver/beast.h"
#include "devserver/control_state.h"
#include "devserver/packet_switch.h"
#include "devserver/server_log.h"

namespace quorlin::devserver {

inline constexpr const char* kClientApiPrefix = "/api/v1/client/";
inline constexpr const char* kTunnelPath = "/api/v1/client/tunnel-ws";

struct ServerContext {
    ControlState& state;
    PacketSwitch& packets;
    const ServerLog& log;
};

// nullopt: the request is deliberately left without an answer (heartbeats while muted).
std::optional<HttpResponse> handleRequest(ServerContext& ctx, const HttpRequest& request,
                                          bool peerIsLoopback);

// A JSON response with the client API's envelope or an admin answer.
HttpResponse jsonResponse(const HttpRequest& request, int status, const Json& body);
HttpResponse envelopeResponse(const HttpRequest& request, const ApiReply& reply);

}  // namespace quorlin::devserver
