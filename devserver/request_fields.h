#pragma once
// Reading members of a request body with their kinds checked: a missing member reads as empty
// or zero, a member of the wrong kind is an error that the handler answers with 400.

#include <cstdint>
#include <string>

#include "devserver/json.h"
#include "platform/result.h"

namespace quorlin::devserver {

inline Result<std::string> textField(const Json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return std::string();
    if (!it->is_string())
        return Error(std::string("字段 ") + key + " 必须是字符串");
    return it->get<std::string>();
}

inline Result<int64_t> integerField(const Json& body, const char* key) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null())
        return int64_t{0};
    if (it->is_number_integer())
        return it->get<int64_t>();
    // Whole numbers written with a fraction part (as a page may send them) are accepted.
    if (it->is_number_float()) {
        double v = it->get<double>();
        bool whole = v > -9.0e18 && v < 9.0e18 && v == static_cast<double>(static_cast<int64_t>(v));
        if (whole)
            return static_cast<int64_t>(v);
    }
    return Error(std::string("字段 ") + key + " 必须是整数");
}

}  // namespace quorlin::devserver
