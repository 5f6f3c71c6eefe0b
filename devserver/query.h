#pragma once
// The path (runs of "/" read as one) and the decoded query members of a request target ("+"
// reads as a space).

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorlin::devserver {

struct Target {
    std::string path;
    std::map<std::string, std::string> query;  // the first value of each name

    std::string member(const std::string& name) const {
        auto it = query.find(name);
        return it == query.end() ? std::string() : it->second;
    }
};

// nullopt when the target is not an origin-form path with an optional query.
std::optional<Target> parseTarget(std::string_view target);

}  // namespace quorlin::devserver
