// Errors travel as values: an Error carries its message and, when it wraps
// another error, that cause, so callers can both print "context: cause" and
// ask whether a particular kind of failure is somewhere in the chain.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zorv::base {

class Error {
 public:
  explicit Error(std::string message, std::string kind = {})
      : message_(std::move(message)), kind_(std::move(kind)) {}

  // "context: cause" with the cause kept reachable for Is().
  static Error Wrap(std::string_view context, const Error& cause);

  // The whole text, causes included.
  const std::string& message() const { return message_; }
  // A short machine-readable tag (e.g. "no_responders"); empty for plain errors.
  const std::string& kind() const { return kind_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error it wraps has the given kind.
  bool Is(std::string_view kind) const;

 private:
  std::string message_;
  std::string kind_;
  std::shared_ptr<const Error> cause_;
};

// Success is an empty Status; failure holds the Error.
using Status = std::optional<Error>;

inline Status Ok() { return std::nullopt; }

// A value or the Error that prevented it.
template <typename T>
class Result {
 public:
  Result(T value) : data_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error error) : data_(std::move(error)) {}  // NOLINT

  bool ok() const { return std::holds_alternative<T>(data_); }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<T>(data_); }
  const T& value() const& { return std::get<T>(data_); }
  T&& value() && { return std::get<T>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<Error>(data_); }
  // The error as a Status (empty on success).
  Status status() const { return ok() ? Status{} : Status{error()}; }

 private:
  std::variant<T, Error> data_;
};

}  // namespace zorv::base
