#include "shell/bridge_dispatcher.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "shell/bridge_messages.h"

namespace quorlin {

void BridgeDispatcher::handle(const std::string& text, Send send) {
    auto call = parseBridgeCall(text);
    if (!call)
        return;
    int64_t id = call->id;
    std::string method = call->method;
    auto shared = std::make_shared<Send>(std::move(send));
    bool taken = pool_.submit([this, call = std::move(*call), shared] {
        Result<Json> result = Error("call failed");
        try {
            result = methods_.call(call.method, call.args);
        } catch (const std::exception& e) {
            // A fault inside a method must not end the process; the page sees a rejection.
            result = Error(call.method + ": " + e.what());
        } catch (...) {
            result = Error(call.method + ": failed");
        }
        (*shared)(bridgeReply(call.id, result));
    });
    if (!taken) {
        (*shared)(bridgeReply(id, Error(method + ": refused, the client is busy (" +
                                        std::to_string(workers_) + " calls running and " +
                                        std::to_string(queued_) + " waiting) or shutting down")));
    }
}

void BridgeDispatcher::run(std::function<void()> task) {
    auto shared = std::make_shared<std::function<void()>>(std::move(task));
    if (!pool_.submit([shared] { (*shared)(); }))
        (*shared)();
}

bool BridgeDispatcher::finishWithin(std::chrono::milliseconds limit) {
    pool_.close();
    return pool_.waitIdleFor(limit);
}

void endProcessWithCallsPending() {
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace quorlin
