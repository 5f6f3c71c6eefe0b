#pragma once
// JSON with the members kept in the order they were written, so replies read as designed.

#include <nlohmann/json.hpp>

namespace quorlin::devserver {

using Json = nlohmann::ordered_json;

}  // namespace quorlin::devserver
