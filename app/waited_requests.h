#pragma once
// The control-server requests a user sits and waits for (sign-in and the authenticator
// steps): the user may call off every one under way at once, and a time limit, when one is
// given, ends a server that accepts and never answers as a time-out.
//
// Threads: `send` from any thread, several at once; `cancelAll` from any other thread.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "platform/http.h"

namespace quorlin {

class WaitedRequests final : public HttpClient {
  public:
    // `limit`: how long any request waits at most; none: as long as the request says.
    WaitedRequests(HttpClient* inner, std::optional<std::chrono::milliseconds> limit)
        : inner_(inner), limit_(limit) {}

    // Sends with the wait limit (unless the request brings a shorter one); a request called
    // off by `cancelAll`, or by its own token, fails with ErrorKind::Cancelled.
    Result<HttpReply> send(const HttpRequest& request) override;

    // Calls off the requests under way; answers whether there was one.
    bool cancelAll();

  private:
    HttpClient* inner_;
    std::optional<std::chrono::milliseconds> limit_;
    std::mutex mu_;
    std::vector<std::shared_ptr<std::stop_source>> underWay_;  // guarded by mu_
};

}  // namespace quorlin
