#include "app/last_gateway.h"

#include "app/result_map.h"
#include "platform/files.h"

namespace quorlin {
namespace {

// By id when one was kept (a number or a text, as the server gives it), else by name.
bool sameGateway(const Json& entry, const Json& id, const std::string& name) {
    if (!id.is_null())
        return memberOrNull(entry, "id") == id;
    return !name.empty() && nonEmptyText(entry, "name") == name;
}

}  // namespace

void LastGateway::remember(const Json& gateway) {
    Json kept{{"id", memberOrNull(gateway, "id")}, {"name", nonEmptyText(gateway, "name")}};
    std::lock_guard lock(mu_);
    (void)writeWholeFile(path_, kept.dump(2), 0644);
}

Json LastGateway::pick(const Json& list) const {
    if (!list.is_array())
        return nullptr;
    Json kept;
    {
        std::lock_guard lock(mu_);
        auto text = readWholeFile(path_);
        if (text)
            kept = Json::parse(*text, nullptr, false);
    }
    Json id = memberOrNull(kept, "id");
    if (!id.is_number() && !id.is_string())
        id = nullptr;
    std::string name = nonEmptyText(kept, "name");
    Json first;
    for (const Json& entry : list) {
        if (!entry.is_object())
            continue;
        if (sameGateway(entry, id, name))
            return entry;
        if (first.is_null())
            first = entry;
    }
    return first;
}

}  // namespace quorlin
