#pragma once
// The JSON-like values that cross between the page and App, and that the control server sends.
// Key order is kept as written, so records encode with their keys in field order.
//
// Text from outside (a control-server reply, a message from the page) is read with
// parseJsonText only: it refuses nesting deeper than kMaxJsonDepth, so that no later step that
// walks a value (copying, encoding, destroying) can run out of stack on hostile input.

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorlin {

using Json = nlohmann::ordered_json;

// Containers nested inside each other, counting the outermost one; deeper text is refused.
inline constexpr size_t kMaxJsonDepth = 128;

// What may follow the value in the text.
enum class AfterValue {
    NothingButSpace,  // the whole text is one value
    Ignored,          // the first value counts; whatever follows it is not read
};

// The value the text holds; nullopt when it is not JSON, nests deeper than kMaxJsonDepth, or
// (with NothingButSpace) has more than white space after the value. Pure: no state, no
// exceptions; the parse itself uses no recursion.
std::optional<Json> parseJsonText(std::string_view text, AfterValue after);

}  // namespace quorlin
