#pragma once
// Errors are values: an operation returns either its result or an Error. An Error that wraps
// another reads "prefix: inner" and keeps the inner one reachable through `cause`, and keeps
// its kind, so a caller decides by what happened, not by the words of the message.

#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace quorlin {

// What went wrong, set where the error is made. The message says it in words for the log and
// the user; the kind is what code tests.
enum class ErrorKind {
    Other,         // nothing a caller tells apart
    EndOfStream,   // the peer closed the connection
    Refused,       // the peer refused the connection
    TimedOut,      // a time limit passed
    NoHost,        // the name does not resolve or the host cannot be reached
    Tls,           // the TLS handshake or a TLS record failed
    Certificate,   // the peer's certificate was not accepted
    Unauthorized,  // the control server refused the sign-in or the token (401)
    Blocked,       // the control server blocked this device (403)
    Cancelled,     // called off by the program or the user
    Busy,          // refused because too much work is waiting
    InUse,         // the resource (an adapter) is held by another process
};

struct Error {
    std::string message;
    std::shared_ptr<const Error> cause;
    ErrorKind kind = ErrorKind::Other;

    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}
    Error(ErrorKind what, std::string text) : message(std::move(text)), kind(what) {}

    bool is(ErrorKind what) const { return kind == what; }

    // "prefix: inner", keeping the inner error and its kind.
    static Error wrap(std::string_view prefix, Error inner) {
        Error outer(inner.kind, std::string(prefix) + ": " + inner.message);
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
