#pragma once
// The real HTTP client, with requests for one base URL sent to another: lets a test stand a
// fixture in for a fixed address (the default loopback control server) and see which URLs
// the code asked for.

#include <mutex>
#include <string>
#include <vector>

#include "platform/http.h"

namespace quorlin::test {

class RedirectingHttpClient final : public HttpClient {
  public:
    RedirectingHttpClient(std::string from, std::string to)
        : from_(std::move(from)), to_(std::move(to)) {}

    Result<HttpReply> send(const HttpRequest& request) override {
        HttpRequest sent = request;
        {
            std::lock_guard lock(mu_);
            asked_.push_back(request.url);
        }
        const std::string& url = request.url;
        if (url.compare(0, from_.size(), from_) == 0 &&
            (url.size() == from_.size() || url[from_.size()] == '/' || url[from_.size()] == '?')) {
            sent.url = to_ + url.substr(from_.size());
        }
        return systemHttpClient().send(sent);
    }

    // Every URL asked for, before redirection, in order.
    std::vector<std::string> asked() const {
        std::lock_guard lock(mu_);
        return asked_;
    }

  private:
    std::string from_;
    std::string to_;
    mutable std::mutex mu_;
    std::vector<std::string> asked_;  // guarded by mu_
};

}  // namespace quorlin::test
