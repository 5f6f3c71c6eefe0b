#pragma once
// The bound surface: a table from method name to a callable that takes the page's JSON
// argument array and gives the JSON result.
//
// Crossing rules. Arguments decode by parameter type: text and boolean parameters take a JSON
// text or boolean; integer parameters a JSON number without fraction that fits a signed 64-bit
// integer; a ClientLocalConfig an object with the settings keys (its numbers likewise); a map
// parameter an object whose numbers all become double-precision numbers. JSON null decodes as the
// empty value of any type. A call with the wrong number of arguments, or an argument that does not
// decode, is refused before the method runs (the shell then rejects the page's promise). Results
// encode as JSON; an absent map (null) and an empty list cross as null.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/client_config.h"
#include "app/json.h"
#include "platform/result.h"

namespace quorlin {

// ---- argument decoding ----

template <typename T>
struct ArgDecoder;

template <>
struct ArgDecoder<std::string> {
    static Result<std::string> decode(const Json& v) {
        if (v.is_null())
            return std::string();
        if (!v.is_string())
            return Error("expected text");
        return v.get<std::string>();
    }
};

template <>
struct ArgDecoder<bool> {
    static Result<bool> decode(const Json& v) {
        if (v.is_null())
            return false;
        if (!v.is_boolean())
            return Error("expected a boolean");
        return v.get<bool>();
    }
};

// A JSON number without fraction that a signed 64-bit integer holds; nullopt for any other
// value (a fraction, an exponent form, a whole number of 2^63 or more, not a number).
std::optional<int64_t> wholeNumber(const Json& v);

template <>
struct ArgDecoder<int64_t> {
    static Result<int64_t> decode(const Json& v) {
        if (v.is_null())
            return int64_t{0};
        if (auto whole = wholeNumber(v))
            return *whole;
        return Error("expected a whole number");
    }
};

// The settings' numbers are whole numbers: one out of range is refused like a wrong kind,
// never wrapped around.
Result<void> checkSettingsNumbers(const Json& object);
template <>
struct ArgDecoder<ClientLocalConfig> {
    static Result<ClientLocalConfig> decode(const Json& v) {
        if (auto checked = checkSettingsNumbers(v); !checked)
            return checked.error();
        return decodeClientConfig(v);
    }
};

// A map parameter: a JSON object (or null for an absent map), numbers made double. Copies
// without recursion, so no depth of nesting can exhaust the stack.
Json numbersAsDoubles(const Json& value);
template <>
struct ArgDecoder<Json> {
    static Result<Json> decode(const Json& v) {
        if (v.is_null())
            return Json();
        if (!v.is_object())
            return Error("expected an object");
        return numbersAsDoubles(v);
    }
};

// ---- result encoding ----

inline Json encodeResult(const std::string& v) {
    return v;
}
inline Json encodeResult(bool v) {
    return v;
}
inline Json encodeResult(int64_t v) {
    return v;
}
inline Json encodeResult(const Json& v) {
    return v;
}

template <typename T>
Json encodeResult(const std::vector<T>& list) {
    if (list.empty())
        return nullptr;
    Json out = Json::array();
    for (const auto& item : list)
        out.push_back(encodeResult(item));
    return out;
}

// ---- the table ----

class BoundTable {
  public:
    using Call = std::function<Result<Json>(const Json& args)>;

    // Binds `method` of `object` under `name`; parameters decode by their types.
    template <typename Object, typename R, typename... Params>
    void bind(const std::string& name, Object& object, R (Object::*method)(Params...)) {
        calls_[name] = [name, &object, method](const Json& args) -> Result<Json> {
            return invoke<R, std::decay_t<Params>...>(
                name, args,
                [&object, method](auto&&... values) {
                    return (object.*method)(std::forward<decltype(values)>(values)...);
                },
                std::index_sequence_for<Params...>{});
        };
    }

    // Runs a method with the page's argument array. An error means the call was refused.
    Result<Json> call(const std::string& name, const Json& args) const;

    bool has(const std::string& name) const { return calls_.count(name) != 0; }
    std::vector<std::string> names() const;

  private:
    template <typename R, typename... Params, typename Fn, size_t... I>
    static Result<Json> invoke(const std::string& name, const Json& args, Fn&& fn,
                               std::index_sequence<I...>) {
        constexpr size_t expected = sizeof...(Params);
        if (!args.is_array() || args.size() != expected) {
            return Error(name + ": expected " + std::to_string(expected) + " arguments, got " +
                         (args.is_array() ? std::to_string(args.size()) : "no argument list"));
        }
        std::tuple<Result<Params>...> decoded{ArgDecoder<Params>::decode(args[I])...};
        Error refusal;
        bool refused = false;
        (
            [&] {
                const auto& r = std::get<I>(decoded);
                if (!refused && !r.ok()) {
                    refused = true;
                    refusal = Error(name + ": argument " + std::to_string(I + 1) + ": " +
                                    r.error().message);
                }
            }(),
            ...);
        if (refused)
            return refusal;
        if constexpr (std::is_void_v<R>) {
            fn(std::move(std::get<I>(decoded)).value()...);
            return Json();
        } else {
            return Json(encodeResult(fn(std::move(std::get<I>(decoded)).value()...)));
        }
    }

    std::map<std::string, Call> calls_;
};

}  // namespace quorlin
