#include "app/waited_requests.h"

#include <algorithm>

namespace quorlin {

Result<HttpReply> WaitedRequests::send(const HttpRequest& request) {
    if (inner_ == nullptr)
        return Error("no HTTP client");
    auto stop = std::make_shared<std::stop_source>();
    {
        std::lock_guard lock(mu_);
        underWay_.push_back(stop);
    }
    struct Forward {
        std::stop_source* to;
        void operator()() const { to->request_stop(); }
    };
    std::stop_callback byRequest(request.cancel, Forward{stop.get()});
    HttpRequest sent = request;
    if (limit_)
        sent.timeLimit = request.timeLimit ? std::min(*request.timeLimit, *limit_) : *limit_;
    sent.cancel = stop->get_token();
    auto reply = inner_->send(sent);
    {
        std::lock_guard lock(mu_);
        std::erase(underWay_, stop);
    }
    return reply;
}

bool WaitedRequests::cancelAll() {
    std::lock_guard lock(mu_);
    for (auto& stop : underWay_)
        stop->request_stop();
    return !underWay_.empty();
}

}  // namespace quorlin
