/*
 * Holds the parts of the page's call path that need no template: lookup by name, whole-number
 * checks, and the conversion of numbers to double. BoundTable::call finds the callable, which
 * decodes its arguments with these helpers and then runs the method.
 */
#include "app/bound_table.h"

namespace quorlin {
namespace {

// A node of the source still to copy, and the value that receives it.
struct PendingCopy {
    // Both pointers are borrowed, so the source and the output must stay in place until the entry
    // is handled.
    const Json* from;
    Json* to;
};

// Makes `to` the container of `from` with every child in place (scalars converted, containers
// left empty), and queues the containers. All children exist before any pointer to one is
// taken, so no later insertion can move them.
void copyChildren(const Json& from, Json& to, std::vector<PendingCopy>& pending) {
    auto convert = [&](const Json& item, Json& slot) {
        if (item.is_number()) {
            slot = item.get<double>();
        } else if (item.is_structured()) {
            slot = item.is_object() ? Json::object() : Json::array();
        } else {
            slot = item;
        }
    };
    if (from.is_object()) {
        to = Json::object();
        // For {"a": 1, "b": [2]} this pass gives {"a": 1.0, "b": []}; the next one queues b to be
        // filled later.
        for (const auto& [key, item] : from.items())
            convert(item, to[key]);
        for (const auto& [key, item] : from.items()) {
            if (item.is_structured())
                pending.push_back({&item, &to[key]});
        }
        return;
    }
    to = Json::array();
    for (const auto& item : from) {
        to.push_back(Json());
        convert(item, to.back());
    }
    for (size_t i = 0; i < from.size(); ++i) {
        if (from[i].is_structured())
            pending.push_back({&from[i], &to[i]});
    }
}

}  // namespace

std::optional<int64_t> wholeNumber(const Json& v) {
    if (v.is_number_unsigned()) {
        // A larger value would turn negative in the cast, so 9223372036854775808 gives nullopt.
        if (v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<int64_t>(v.get<uint64_t>());
    }
    if (v.is_number_integer())
        return v.get<int64_t>();
    return std::nullopt;
}

Result<void> checkSettingsNumbers(const Json& object) {
    // Other kinds, null included, pass here and are left to decodeClientConfig.
    if (!object.is_object())
        return {};
    // The zero record shows which keys hold integers, so a new integer setting is checked without
    // a change here.
    const Json zeroRecord = encodeResult(zeroClientConfig());
    for (const auto& [key, zero] : zeroRecord.items()) {
        if (!zero.is_number_integer())
            continue;
        auto it = object.find(key);
        // Only numbers are judged: 1.5 is refused, while a missing key or a text passes on to the
        // decoder.
        if (it != object.end() && it->is_number() && !wholeNumber(*it))
            return Error("settings key \"" + key + "\" has the wrong kind");
    }
    return {};
}

Json numbersAsDoubles(const Json& value) {
    if (value.is_number())
        return value.get<double>();
    if (!value.is_structured())
        return value;
    Json out;
    // This list takes the place of the call stack. The order of handling does not matter, as each
    // container already sits in its final slot.
    std::vector<PendingCopy> pending{{&value, &out}};
    while (!pending.empty()) {
        PendingCopy next = pending.back();
        pending.pop_back();
        copyChildren(*next.from, *next.to, pending);
    }
    return out;
}

Result<Json> BoundTable::call(const std::string& name, const Json& args) const {
    auto it = calls_.find(name);
    if (it == calls_.end())
        return Error("no bound method named " + name);
    return it->second(args);
}

std::vector<std::string> BoundTable::names() const {
    std::vector<std::string> out;
    // The map keeps its keys sorted, so the names come out in that order and not in the order of
    // binding.
    for (const auto& [name, call] : calls_)
        out.push_back(name);
    return out;
}

}  // namespace quorlin
