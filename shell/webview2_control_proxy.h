#pragma once
// The page's own requests to the control server (its heartbeat, its disconnect notice), as
// the WebView2 host answers them itself. From the page's https origin they would meet CORS,
// which the control server does not answer for that origin, and mixed-content blocking for an
// http server; the host catches them with a resource filter on the server's origin and makes
// them through the program's HTTP client instead. Plain text in and out, apart from the COM
// glue.

#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"
#include "platform/result.h"

namespace quorlin {

struct ProxyAnswer {
    int status = 0;
    std::string reason;
    std::string headers;  // "Name: value" lines joined by CR LF
    std::string body;
};

// Whether `uri` is on one of `origins` (as httpOrigin gives them).
bool isOnControlServer(std::string_view uri, const std::vector<std::string>& origins);

// The answer to a CORS preflight, given without asking the server: the page's origin may send
// what it asks to send.
ProxyAnswer preflightAnswer(std::string_view requestedMethod, std::string_view requestedHeaders);

// The request the page made, as the HTTP client sends it.
HttpRequest forwardedRequest(std::string_view method, std::string_view uri,
                             std::string_view contentType, std::string body);

// The server's reply for the page's origin. When the transport failed there is no reply to
// pass on, and the page must see what a browser shows for a server it cannot reach: a fetch
// that rejects, not a status that no server sent. The answer then carries no CORS grant, so
// the web view fails the page's cross-origin request as a network error before any status
// reaches the page's script.
ProxyAnswer forwardedAnswer(const Result<HttpReply>& reply);

}  // namespace quorlin
