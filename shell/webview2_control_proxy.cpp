#include "shell/webview2_control_proxy.h"

#include <chrono>

#include "shell/webview2_page_response.h"

namespace quorlin {
namespace {

// As long as the page itself waits for its heartbeat, and no longer.
constexpr auto kForwardLimit = std::chrono::seconds(15);

std::string corsHeaders() {
    return std::string("Access-Control-Allow-Origin: ") + kWebViewOrigin +
           "\r\nVary: Origin\r\nCache-Control: no-store";
}

// Header values come from the page; a line end in one would start a header of its own.
std::string oneLine(std::string_view value) {
    std::string out(value.substr(0, value.find_first_of("\r\n")));
    return out;
}

std::string reasonFor(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return status >= 200 && status < 300 ? "OK" : "Error";
    }
}

}  // namespace

bool isOnControlServer(std::string_view uri, const std::vector<std::string>& origins) {
    for (const auto& origin : origins) {
        if (uri.substr(0, origin.size()) == origin &&
            (uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?'))
            return true;
    }
    return false;
}

ProxyAnswer preflightAnswer(std::string_view requestedMethod, std::string_view requestedHeaders) {
    ProxyAnswer answer;
    answer.status = 204;
    answer.reason = "No Content";
    answer.headers = corsHeaders() + "\r\nAccess-Control-Allow-Methods: " +
                     (requestedMethod.empty() ? "GET, POST" : oneLine(requestedMethod));
    if (!requestedHeaders.empty())
        answer.headers += "\r\nAccess-Control-Allow-Headers: " + oneLine(requestedHeaders);
    answer.headers += "\r\nAccess-Control-Max-Age: 600";
    return answer;
}

HttpRequest forwardedRequest(std::string_view method, std::string_view uri,
                             std::string_view contentType, std::string body) {
    HttpRequest request;
    request.method = std::string(method);
    request.url = std::string(uri);
    if (!contentType.empty())
        request.headers.emplace_back("Content-Type", oneLine(contentType));
    request.body = std::move(body);
    request.timeLimit = std::chrono::duration_cast<std::chrono::milliseconds>(kForwardLimit);
    return request;
}

ProxyAnswer forwardedAnswer(const Result<HttpReply>& reply) {
    ProxyAnswer answer;
    if (!reply) {
        // Seen only in the web view's own network log; the page's fetch rejects.
        answer.status = 503;
        answer.reason = "Control Server Unreachable";
        answer.headers = "Cache-Control: no-store";
        return answer;
    }
    answer.status = reply->status;
    answer.reason = reasonFor(reply->status);
    // The HTTP client keeps no reply headers; the control server's API answers in JSON.
    answer.headers = corsHeaders() + "\r\nContent-Type: application/json; charset=utf-8";
    answer.body = reply->body;
    return answer;
}

}  // namespace quorlin
