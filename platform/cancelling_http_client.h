#pragma once
// An HTTP client that sends through another one and calls off every request, those under way
// and those to come, once its own stop token stops; a request's own `cancel` token still
// works beside it. App puts one in front of the process's client, so that shutting down ends
// every call that waits on a silent server.
//
// Threads: as HttpClient; the stop may come from any thread.

#include <stop_token>
#include <utility>

#include "platform/http.h"

namespace quorlin {

class CancellingHttpClient final : public HttpClient {
  public:
    CancellingHttpClient(HttpClient& inner, std::stop_token stop)
        : inner_(inner), stop_(std::move(stop)) {}

    Result<HttpReply> send(const HttpRequest& request) override {
        if (stop_.stop_requested())
            return Error(ErrorKind::Cancelled, "cancelled (the client is shutting down)");
        std::stop_source either;
        std::stop_callback byOwner(stop_, Forward{&either});
        std::stop_callback byRequest(request.cancel, Forward{&either});
        HttpRequest sent = request;
        sent.cancel = either.get_token();
        return inner_.send(sent);
    }

  private:
    struct Forward {
        std::stop_source* to;
        void operator()() const { to->request_stop(); }
    };

    HttpClient& inner_;
    std::stop_token stop_;
};

}  // namespace quorlin
