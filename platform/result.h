#pragma once
// Errors are values: an operation returns either its result or an Error. An Error that wraps
// another reads "prefix: inner" and keeps the inner one reachable through `cause`.

#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace quorlin {

struct Error {
    std::string message;
    std::shared_ptr<const Error> cause;

    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}

    // "prefix: inner", keeping the inner error.
    static Error wrap(std::string_view prefix, Error inner) {
        Error outer(std::string(prefix) + ": " + inner.message);
        outer.cause = std::make_shared<const Error>(std::move(inner));
        return outer;
    }
};

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const Error& error() const { return std::get<1>(state_); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

  private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }

  private:
    Error error_;
    bool failed_ = false;
};

}  // namespace quorlin
