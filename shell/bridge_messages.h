#pragma once
// The messages between the page bridge and the native side, shared by every shell:
//   call   {"id":N,"method":"Name","args":[...]}
//   reply  {"id":N,"ok":true,"result":...} or {"id":N,"ok":false,"error":"..."}
//   event  {"event":"tunnel:kicked","arg":"..."}

#include <optional>
#include <string>
#include <vector>

#include "app/bound_table.h"
#include "app/json.h"

namespace quorlin {

struct BridgeCall {
    int64_t id = 0;
    std::string method;
    Json args;
};

// Nothing when the text is not a call (the message is then ignored: without an id there is
// nobody to answer), which includes text nesting deeper than kMaxJsonDepth. Pure, for any
// text.
std::optional<BridgeCall> parseBridgeCall(const std::string& text);

std::string bridgeReply(int64_t id, const Result<Json>& result);
std::string bridgeEvent(const std::string& name, const std::string& arg);

// The complete script a page gets before its own scripts: the transport prelude and the bridge
// with the names of the bound methods.
std::string bridgeScript(const std::string& transportPrelude,
                         const std::vector<std::string>& methods);

// The shells' transport preludes.
const std::string& webkitTransportPrelude();
const std::string& websocketTransportPrelude();

}  // namespace quorlin
