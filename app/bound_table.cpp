#include "app/bound_table.h"

namespace quorlin {

Json numbersAsDoubles(const Json& value) {
    if (value.is_number())
        return value.get<double>();
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [key, item] : value.items())
            out[key] = numbersAsDoubles(item);
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value)
            out.push_back(numbersAsDoubles(item));
        return out;
    }
    return value;
}

Result<Json> BoundTable::call(const std::string& name, const Json& args) const {
    auto it = calls_.find(name);
    if (it == calls_.end())
        return Error("no bound method named " + name);
    return it->second(args);
}

std::vector<std::string> BoundTable::names() const {
    std::vector<std::string> out;
    for (const auto& [name, call] : calls_)
        out.push_back(name);
    return out;
}

}  // namespace quorlin
