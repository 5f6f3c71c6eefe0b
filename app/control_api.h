#pragma once
// What every exchange with the control server shares: the base URL forms, the endpoints with
// their time limits and credentials, query escaping, the reply envelope and the sentence that
// tells the user why a connection failed.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/client_config.h"
#include "app/json.h"
#include "platform/http.h"
#include "platform/query_escape.h"
#include "platform/result.h"

namespace quorlin {

// The control server assumed when the setting is empty: plain HTTP on loopback, port 8080.
inline constexpr const char* kDefaultBaseURL = kDefaultServerURL;

inline constexpr std::chrono::milliseconds kListTimeLimit{3000};    // gateways, resources
inline constexpr std::chrono::milliseconds kNoticeTimeLimit{2000};  // disconnect, heartbeat
inline constexpr std::chrono::milliseconds kFlowTimeLimit{3000};    // outbound-flow reports

// How an endpoint forms its base URL from the `server_url` setting.
enum class BaseForm {
    Trimmed,             // every trailing "/" removed; empty stays empty (the request then fails)
    TrimmedWithDefault,  // as Trimmed, with kDefaultBaseURL when the result is empty
    AsStored,            // exactly as stored
};

struct Endpoint {
    const char* path;  // appended directly to the base URL
    const char* method;
    BaseForm base;
    std::optional<std::chrono::milliseconds> timeLimit;  // nullopt: no overall limit
    // Whether the sign-in token travels with the request (query member `token` and
    // "Authorization: Bearer"), and then only while a token is held.
    bool presentsToken;
};

inline constexpr Endpoint kLoginEndpoint{"/api/v1/client/login", "POST", BaseForm::Trimmed,
                                         std::nullopt, false};
inline constexpr Endpoint kMfaSetupEndpoint{"/api/v1/client/mfa-setup", "GET", BaseForm::Trimmed,
                                            std::nullopt, false};
inline constexpr Endpoint kMfaRebindEndpoint{"/api/v1/client/mfa-rebind", "POST", BaseForm::Trimmed,
                                             std::nullopt, false};
inline constexpr Endpoint kGatewaysEndpoint{"/api/v1/client/gateways", "GET",
                                            BaseForm::TrimmedWithDefault, kListTimeLimit, false};
inline constexpr Endpoint kResourcesEndpoint{"/api/v1/client/resources", "GET",
                                             BaseForm::TrimmedWithDefault, kListTimeLimit, true};
inline constexpr Endpoint kConfigEndpoint{"/api/v1/client/config", "GET",
                                          BaseForm::TrimmedWithDefault, std::nullopt, true};
inline constexpr Endpoint kDisconnectEndpoint{"/api/v1/client/disconnect", "POST",
                                              BaseForm::AsStored, kNoticeTimeLimit, false};
inline constexpr Endpoint kHeartbeatEndpoint{"/api/v1/client/heartbeat", "POST",
                                             BaseForm::TrimmedWithDefault, kNoticeTimeLimit, false};
inline constexpr Endpoint kOutboundFlowEndpoint{"/api/v1/client/outbound-flow", "POST",
                                                BaseForm::AsStored, kFlowTimeLimit, false};

std::string trimmedBaseURL(const std::string& serverURL);
std::string trimmedBaseURLWithDefault(const std::string& serverURL);
// The base URL in the form `endpoint` uses.
std::string baseURLFor(const Endpoint& endpoint, const std::string& serverURL);

// `text` without white space (ASCII and Unicode, UTF-8 encoded) at either end.
std::string trimSpace(std::string_view text);

// The request for `endpoint` at `url` (base URL, path and query), with its method and limit.
HttpRequest endpointRequest(const Endpoint& endpoint, std::string url);
// As endpointRequest, with `body` as a JSON body and "Content-Type: application/json".
HttpRequest endpointRequest(const Endpoint& endpoint, std::string url, const Json& body);
// Adds the token to a request of an endpoint that presents it, when `token` is non-empty: the
// query member `token` (the URL must already have a query) and the Authorization header.
void presentToken(const Endpoint& endpoint, HttpRequest& request, const std::string& token);

// The reply envelope: `code` (200 is success; absent reads 0), `message`, `data` (null when
// absent). Each endpoint reads its reply in its own way: the whole body as one value
// (AfterValue::NothingButSpace: bytes after the value make the body unparseable), or the
// first value only (AfterValue::Ignored: whatever follows it is not read). `complete` is false
// when the body does not parse so, the value is not a JSON object (or nests deeper than
// kMaxJsonDepth) or `code` or `message` has the wrong kind; what could be read is still there,
// the rest at zero or empty. Pure, for any text.
struct Envelope {
    int64_t code = 0;
    std::string message;
    Json data;
    bool complete = false;
};
Envelope decodeEnvelope(const std::string& body, AfterValue after);

// What a reply that did arrive refuses, by its HTTP status alone: Blocked for 403 (the device
// is blocked), Unauthorized for 401 (sign-in or token refused), Other for anything else.
ErrorKind statusKind(int httpStatus);
// As statusKind, with the envelope's `code` counted as well: a block in either is a block.
ErrorKind refusalKind(int httpStatus, const Envelope& envelope);

// The user's sentence for a failed connection, chosen by the error's kind. `action` fits
// "无法%s网关"; `baseURL` is the one the request used. Empty when there is no error.
std::string formatNetworkError(std::string_view action, const std::string& baseURL,
                               const Error* error);

}  // namespace quorlin
