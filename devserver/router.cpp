/*
 * Leads a request through a chain of three steps: handleRequest catches what is thrown, route
 * chooses by path between the admin interface and the client API, and clientApi chooses a
 * ControlState call by name and method. The ApiReply that comes back is turned into JSON by
 * envelopeResponse and jsonResponse. An empty optional from a heartbeat travels back up the same
 * chain unchanged, so the caller has to handle a request that gets no response.
 */
#include "devserver/router.h"

#include <set>

#include "devserver/admin_api.h"
#include "devserver/query.h"
#include "devserver/refusals.h"

namespace quorlin::devserver {
namespace {

// A token sent twice that disagrees with itself matches no session.
constexpr const char* kConflictingToken = "\x01";

void addCorsHeaders(const HttpRequest& request, HttpResponse& response) {
    response.set(http::field::access_control_allow_origin, "*");
    response.set(http::field::access_control_allow_methods, "GET, POST, OPTIONS");
    response.set(http::field::access_control_allow_headers, "Content-Type, Authorization");
    response.set(http::field::access_control_max_age, "600");
    // Chromium asks before a page reaches a loopback server from another origin.
    if (request["Access-Control-Request-Private-Network"] == "true") {
        response.set("Access-Control-Allow-Private-Network", "true");
    }
}

// The header is read only when it starts with exactly "Bearer "; otherwise the query member
// "token" is used, and the result is empty when neither is given. The same token in both places
// counts as one, while "Bearer abc" together with token=abd gives kConflictingToken.
std::string bearerToken(const HttpRequest& request, const Target& target) {
    std::string header(request[http::field::authorization]);
    std::string fromQuery = target.member("token");
    std::string fromHeader;
    if (header.rfind("Bearer ", 0) == 0)
        fromHeader = header.substr(7);
    if (!fromHeader.empty() && !fromQuery.empty() && fromHeader != fromQuery) {
        return kConflictingToken;
    }
    return fromHeader.empty() ? fromQuery : fromHeader;
}

// Each branch tests name and method together, so a known name with the wrong method falls through
// to the checks at the end.
std::optional<HttpResponse> clientApi(ServerContext& ctx, const HttpRequest& request,
                                      const Target& target) {
    std::string name = target.path.substr(std::string(kClientApiPrefix).size());
    bool get = request.method() == http::verb::get;
    bool post = request.method() == http::verb::post;
    // Exceptions are switched off for parsing: malformed text gives a discarded value, which the
    // callers must test for. Valid JSON that is not an object still reaches the handler.
    auto body = [&] { return Json::parse(request.body(), nullptr, false); };
    auto answer = [&](const ApiReply& reply) { return envelopeResponse(request, reply); };
    auto decoded = [&](auto handler) -> HttpResponse {
        Json parsed = body();
        if (parsed.is_discarded()) {
            return answer(ApiReply::refuse(400, "请求体不是有效的 JSON"));
        }
        return answer(handler(parsed));
    };
    ControlState& s = ctx.state;
    if (name == "login" && post)
        return decoded([&](const Json& b) { return s.login(b); });
    if (name == "mfa-setup" && get) {
        return answer(s.mfaSetup(target.member("emp_no"), target.member("password"),
                                 target.member("old_code")));
    }
    if (name == "mfa-rebind" && post) {
        return decoded([&](const Json& b) { return s.mfaRebind(b); });
    }
    if (name == "gateways" && get)
        return answer(s.gateways());
    if (name == "resources" && get) {
        return answer(s.resources(target.member("emp_no"), bearerToken(request, target)));
    }
    if (name == "config" && get) {
        return answer(
            s.admission(target.member("mac"), target.member("uuid"), bearerToken(request, target)));
    }
    // This does not go through decoded, which must return a response, because a heartbeat may have
    // none.
    if (name == "heartbeat" && post) {
        Json parsed = body();
        if (parsed.is_discarded())
            return answer(ApiReply::refuse(400, "请求体不是有效的 JSON"));
        auto reply = s.heartbeat(parsed);
        if (!reply)
            return std::nullopt;
        return answer(*reply);
    }
    if (name == "disconnect" && post) {
        return decoded([&](const Json& b) { return s.disconnect(b); });
    }
    if (name == "outbound-flow" && post) {
        return decoded([&](const Json& b) { return s.outboundFlow(b); });
    }
    // A plain request with any method ends here with 400, which is why this name is not in the set
    // below.
    if (name == "tunnel-ws") {
        return answer(ApiReply::refuse(400, "此地址只接受 WebSocket 升级请求"));
    }
    // Holds the names handled above, to tell 405 from 404. A new endpoint must be added here too,
    // or a wrong method on it is answered as an unknown address.
    static const std::set<std::string> known = {"login",     "mfa-setup",  "mfa-rebind",
                                                "gateways",  "resources",  "config",
                                                "heartbeat", "disconnect", "outbound-flow"};
    if (known.count(name))
        return answer(ApiReply::refuse(405, "请求方法不受支持"));
    return answer(ApiReply::refuse(404, "接口不存在"));
}

std::optional<HttpResponse> route(ServerContext& ctx, const HttpRequest& request,
                                  bool peerIsLoopback) {
    auto target = parseTarget(request.target());
    if (!target)
        return jsonResponse(request, 400, Json{{"code", 400}, {"message", "bad target"}});
    // Only the path is logged, because the query can carry a password or a token.
    ctx.log.detail(std::string(request.method_string()) + " " + target->path);
    // The slash in the second test keeps a path such as "/administrator" out of this branch.
    // parseTarget has already folded runs of slashes, so "//admin/x" is matched as "/admin/x".
    if (target->path == "/admin" || target->path.rfind("/admin/", 0) == 0) {
        // Loopback only, and never on behalf of a web page (which always sends an Origin).
        if (!peerIsLoopback || request.count(http::field::origin)) {
            return jsonResponse(
                request, 403, Json{{"code", 403}, {"message", "admin is for loopback tools only"}});
        }
        return handleAdmin(ctx, request, *target);
    }
    if (target->path.rfind(kClientApiPrefix, 0) == 0) {
        // A preflight is answered before the name is looked at, since browsers send it without the
        // token; the real request is checked when it follows.
        if (request.method() == http::verb::options) {
            HttpResponse preflight(http::status::no_content, request.version());
            addCorsHeaders(request, preflight);
            preflight.keep_alive(request.keep_alive());
            return preflight;
        }
        auto response = clientApi(ctx, request, *target);
        if (response)
            addCorsHeaders(request, *response);
        return response;
    }
    return envelopeResponse(request, ApiReply::refuse(404, "接口不存在"));
}

}  // namespace

// Bytes that are not valid UTF-8 are replaced instead of making dump throw, which matters because
// the handlers in handleRequest build their answers here, outside its try block. The body must be
// set before prepare_payload, which takes the content length from it.
HttpResponse jsonResponse(const HttpRequest& request, int status, const Json& body) {
    HttpResponse response(static_cast<http::status>(status), request.version());
    response.set(http::field::content_type, "application/json; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(request.keep_alive());
    response.body() = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    response.prepare_payload();
    return response;
}

HttpResponse envelopeResponse(const HttpRequest& request, const ApiReply& reply) {
    return jsonResponse(request, reply.status, reply.envelope());
}

// Json::exception derives from std::exception, so its handler has to stand first. A member of an
// unexpected kind that makes the JSON library throw is thus answered with 400, and other failures
// with 500.
std::optional<HttpResponse> handleRequest(ServerContext& ctx, const HttpRequest& request,
                                          bool peerIsLoopback) {
    try {
        return route(ctx, request, peerIsLoopback);
    } catch (const Json::exception& e) {
        ctx.log.important(std::string("request refused: ") + e.what());
        return envelopeResponse(request, ApiReply::refuse(400, "请求内容无法处理"));
    } catch (const std::exception& e) {
        ctx.log.important(std::string("request failed: ") + e.what());
        return envelopeResponse(request, ApiReply::refuse(500, "服务端内部错误"));
    }
}

}  // namespace quorlin::devserver
