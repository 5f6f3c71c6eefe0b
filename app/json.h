#pragma once
// The JSON-like values that cross between the page and App, and that the control server sends.
// Key order is kept as written, so records encode with their keys in field order.

#include <nlohmann/json.hpp>

namespace quorlin {

using Json = nlohmann::ordered_json;

}  // namespace quorlin
