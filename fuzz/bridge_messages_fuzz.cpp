// Feeds messages from the page to the bridge: the call is parsed, its arguments decoded for
// a method of each parameter kind the bound surface has, and the reply encoded as the shell
// sends it back.

#include "app/bound_table.h"
#include "fuzz/fuzz_support.h"
#include "shell/bridge_messages.h"

using namespace quorlin;

namespace {

// One method per parameter kind of the real surface; each echoes what it was given.
struct Surface {
    std::string texts(std::string a, std::string b, std::string c, std::string d, std::string e) {
        return a + b + c + d + e;
    }
    Json flagAndNumber(bool flag, int64_t number) {
        return Json{{"flag", flag}, {"number", number}};
    }
    std::string settings(ClientLocalConfig config) { return config.serverURL; }
    Json map(Json gateway) { return gateway; }
    void none() {}
};

const BoundTable& surfaceTable() {
    static Surface surface;
    static const BoundTable table = [] {
        BoundTable t;
        t.bind("Texts", surface, &Surface::texts);
        t.bind("FlagAndNumber", surface, &Surface::flagAndNumber);
        t.bind("Settings", surface, &Surface::settings);
        t.bind("Map", surface, &Surface::map);
        t.bind("None", surface, &Surface::none);
        return t;
    }();
    return table;
}

void checkMapNumbers(const Json& value) {
    // Iterative walk: the input may nest deeply.
    std::vector<const Json*> pending{&value};
    while (!pending.empty()) {
        const Json* item = pending.back();
        pending.pop_back();
        fuzz::require(!item->is_number() || item->is_number_float(),
                      "a map argument's numbers are all double");
        if (item->is_structured()) {
            for (const Json& child : *item)
                pending.push_back(&child);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto call = parseBridgeCall(std::string(fuzz::textOf(data, size)));
    if (!call)
        return 0;
    const BoundTable& table = surfaceTable();
    (void)bridgeReply(call->id, table.call(call->method, call->args));
    // The page may send any arguments to any method: each kind decodes them.
    for (const std::string& name : table.names()) {
        Result<Json> result = table.call(name, call->args);
        if (name == "Map" && result.ok())
            checkMapNumbers(result.value());
        (void)bridgeReply(call->id, result);
    }
    return 0;
}
