#pragma once
// What a handler answers: the HTTP status and the reply envelope {code, message, data}.

#include <string>

#include "devserver/json.h"

namespace quorlin::devserver {

struct ApiReply {
    int status = 200;
    int code = 200;
    std::string message;
    Json data;  // null is written as an absent member

    static ApiReply ok(Json data, std::string message = "ok") {
        return ApiReply{200, 200, std::move(message), std::move(data)};
    }
    // A refusal whose envelope code equals its HTTP status.
    static ApiReply refuse(int status, std::string message) {
        return ApiReply{status, status, std::move(message), nullptr};
    }

    Json envelope() const {
        Json out{{"code", code}, {"message", message}};
        if (!data.is_null())
            out["data"] = data;
        return out;
    }
};

}  // namespace quorlin::devserver
