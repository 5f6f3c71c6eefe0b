#pragma once
// Small helpers for the result maps bound methods answer with and for reading reply objects.

#include <string>

#include "app/json.h"
#include "app/messages.h"

namespace quorlin {

// {"success": false, "message": message}.
inline Json failureResult(const std::string& message) {
    return Json{{"success", false}, {"message", message}};
}

// The answer of a request the user called off: `cancelled` true beside the usual keys.
inline Json cancelledResult() {
    return Json{{"success", false}, {"cancelled", true}, {"message", kWaitCancelledMessage}};
}

// `object[key]`, or null when `object` is not an object or lacks the key.
inline Json memberOrNull(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? Json() : *found;
}

// Whether `object[key]` is the boolean true; any other value, a text "true" included, is not.
inline bool isTrueFlag(const Json& object, const char* key) {
    Json value = memberOrNull(object, key);
    return value.is_boolean() && value.get<bool>();
}

// `object[key]` when it is a non-empty text, else empty.
inline std::string nonEmptyText(const Json& object, const char* key) {
    Json value = memberOrNull(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace quorlin
