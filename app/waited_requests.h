#pragma once
// The control-server requests a user sits and waits for (sign-in and the authenticator
// steps): each runs under a time limit of its own, so a server that accepts and never answers
// ends as a time-out, and the user may call off every one under way at once.
//
// Threads: `send` from any thread, several at once; `cancelAll` from any other thread.

#include <chrono>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "platform/http.h"

namespace quorlin {

// How long the user waits for the server at most.
inline constexpr std::chrono::milliseconds kWaitedRequestLimit{15000};

class WaitedRequests final : public HttpClient {
  public:
    WaitedRequests(HttpClient* inner, std::chrono::milliseconds limit)
        : inner_(inner), limit_(limit) {}

    // Sends with the wait limit (unless the request brings a shorter one); a request called
    // off by `cancelAll`, or by its own token, fails with ErrorKind::Cancelled.
    Result<HttpReply> send(const HttpRequest& request) override;

    // Calls off the requests under way; answers whether there was one.
    bool cancelAll();

  private:
    HttpClient* inner_;
    std::chrono::milliseconds limit_;
    std::mutex mu_;
    std::vector<std::shared_ptr<std::stop_source>> underWay_;  // guarded by mu_
};

}  // namespace quorlin
