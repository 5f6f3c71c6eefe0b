// The two list queries: gateways the user may connect through and the resources the policy
// allows. Both answer an empty list when no reply comes, and the reply's list otherwise.

#include "app/app.h"
#include "app/control_api.h"
#include "app/result_map.h"

namespace quorlin {
namespace {

// The reply's `data` as the page gets it: the list, with any entry that is not an object as
// null; null when `data` is not a list. `code` and `message` are not looked at.
Json listOf(const std::string& body) {
    Envelope envelope = decodeEnvelope(body, AfterValue::Ignored);
    if (!envelope.data.is_array())
        return nullptr;
    Json list = Json::array();
    for (const Json& entry : envelope.data)
        list.push_back(entry.is_object() ? entry : Json());
    return list;
}

}  // namespace

Json App::GetGateways() {
    std::string base = trimmedBaseURLWithDefault(settings_->get().serverURL);
    HttpClient& http = *services().http;
    auto reply = http.send(endpointRequest(kGatewaysEndpoint, base + kGatewaysEndpoint.path));
    // One second chance at the loopback server, for a setting that points nowhere.
    if (!reply && base != kDefaultBaseURL) {
        reply = http.send(endpointRequest(kGatewaysEndpoint,
                                          std::string(kDefaultBaseURL) + kGatewaysEndpoint.path));
    }
    if (!reply)
        return Json::array();
    Json list = listOf(reply->body);
    presence_.gatewaysListed(list);
    return list;
}

Json App::GetAuthorizedResources() {
    ClientLocalConfig settings = settings_->get();
    std::string employee = signIn_->employeeOr(settings.savedUsername);
    std::string heldToken = signIn_->current().token;
    std::string base = trimmedBaseURLWithDefault(settings.serverURL);
    HttpRequest request =
        endpointRequest(kResourcesEndpoint, base + kResourcesEndpoint.path +
                                                "?emp_no=" + escapeQueryComponent(employee));
    presentToken(kResourcesEndpoint, request, heldToken);
    auto reply = services().http->send(request);
    if (!reply)
        return Json::array();
    return listOf(reply->body);
}

}  // namespace quorlin
