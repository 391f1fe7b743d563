// Errors travel as values: an Error carries its message, its kind and, when
// it wraps another error, that cause, so callers can both print
// "context: cause" and ask whether a particular kind of failure is somewhere
// in the chain.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zorv::base {

// What a caller may do about a failure. The HTTP layer answers each kind with
// one status (httputil::HttpStatus).
enum class ErrorKind {
  kInternal,            // nothing more particular: the system itself failed
  kInvalidArgument,     // the input breaks a rule (validation)
  kUnauthenticated,     // the caller did not prove who it is
  kPermissionDenied,    // the caller may not do this
  kNotFound,            // what was asked for does not exist
  kAlreadyExists,       // what was to be created is there already
  kFailedPrecondition,  // the request does not fit the current state
  kUnavailable,         // a needed party or piece is not there (a missing library, no stream for a publish)
  kNoResponders,        // nobody subscribes to the subject a request went to
  kBadReply,            // a peer's answer is not in the form its protocol gives (not JSON, say)
  kNotConnected,        // the connection to the needed party is down (a NATS client reconnecting)
  kConnectionLost,      // the connection went down after a request was sent: the peer may have acted on it
  kTimeout,             // a deadline passed first
  kClosed,              // the peer or the stream ended
  kDataLoss,            // stored data can no longer be read
  kCancelled,           // the caller asked to stop (a help request, an ended context)
};

class Error {
 public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::kInternal, int code = 0)
      : message_(std::move(message)), kind_(kind), code_(code) {}

  // "context: cause" of kind kInternal, with the cause kept reachable for Is().
  static Error Wrap(std::string_view context, const Error& cause);

  // The same error (kind, code and causes) with ": note" after its text.
  Error WithNote(std::string_view note) const;

  // The whole text, causes included.
  const std::string& message() const { return message_; }
  ErrorKind kind() const { return kind_; }
  // The number a peer gave the failure (a JetStream API error code); 0 when none.
  int code() const { return code_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error it wraps has the given kind.
  bool Is(ErrorKind kind) const;

 private:
  std::string message_;
  ErrorKind kind_;
  int code_;
  std::shared_ptr<const Error> cause_;
};

// Success, or the Error of a failure.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}  // NOLINT: implicit on purpose

  bool ok() const { return !error_.has_value(); }
  // Only on failure.
  const Error& error() const { return *error_; }

  // For the rare call whose failure changes nothing for the caller.
  void IgnoreError() const {}

 private:
  std::optional<Error> error_;
};

inline Status Ok() { return Status(); }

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
  // The error as a Status (ok on success).
  Status status() const { return ok() ? Status() : Status(error()); }

 private:
  std::variant<T, Error> data_;
};

}  // namespace zorv::base
