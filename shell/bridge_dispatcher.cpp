#include "shell/bridge_dispatcher.h"

#include <exception>

#include "shell/bridge_messages.h"

namespace quorlin {

void BridgeDispatcher::handle(const std::string& text, Send send) {
    auto call = parseBridgeCall(text);
    if (!call)
        return;
    tasks_.spawn([this, call = std::move(*call), send = std::move(send)] {
        Result<Json> result = Error("call failed");
        try {
            result = methods_.call(call.method, call.args);
        } catch (const std::exception& e) {
            // A fault inside a method must not end the process; the page sees a rejection.
            result = Error(call.method + ": " + e.what());
        }
        send(bridgeReply(call.id, result));
    });
}

}  // namespace quorlin
