#pragma once
// HTTP requests to the control server. One client serves the whole process; its kept-alive
// connections are pooled process-wide, so requests made one after another to the same server
// reuse a connection. TLS certificates are verified as the system's defaults say; no request
// sets cookies or a proxy of its own.
//
// Threads: `send` may be called from any thread, several at once; each call blocks until the
// reply is in, the request's own time limit has passed, or the transport has failed.
//
// Transport errors are values whose text starts with one of these words, so that callers can
// tell them apart: "EOF" (the connection closed before a whole reply), "connection refused",
// "timeout", "no such host", "tls" (handshake or certificate failure; certificate problems
// also say "certificate"), "cancelled" (the request's `cancel` token was stopped). The library's
// own diagnosis follows in parentheses. An error text never holds the request's URL, so a query
// carrying a secret never reaches a message or a log.
//
// Nothing is retried, with one exception the library makes: a kept-alive connection that
// turns out dead before the first byte of a reply is replaced by a fresh one and the request
// sent again, once.

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace quorlin {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // sent only when non-empty
    // The whole exchange, from connecting to the last byte of the reply; nullopt waits for
    // as long as the server takes.
    std::optional<std::chrono::milliseconds> timeLimit;
    // Stopping it from another thread ends the request soon after, with "cancelled" (a
    // default token never stops).
    std::stop_token cancel{};
};

struct HttpReply {
    int status = 0;
    std::string body;  // always read whole
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // An error only for a transport failure; every HTTP status is a reply.
    virtual Result<HttpReply> send(const HttpRequest& request) = 0;
};

// The process's client; lives as long as the process.
HttpClient& systemHttpClient();

// The host of an absolute URL, with its port when one is written ("gw.example:8443"); nullopt
// when the text does not parse as an absolute URL or names no host.
std::optional<std::string> urlHostAndPort(const std::string& url);

}  // namespace quorlin
