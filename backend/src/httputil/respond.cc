/*
 * Reads JSON request bodies and writes the answers of handlers. Error answers in JSON all pass
 * through one helper that builds the common body, and their status comes from the mapping of error
 * kinds. Success values are encoded in full before the first header is set, which leaves the way
 * open to answer with an error instead. In every sender the order is headers, then status, then
 * body.
 */
#include "httputil/respond.h"

#include <sstream>
#include <string>
#include <utility>

#include "httputil/json_text.h"

namespace zorv::httputil {
namespace {

constexpr std::string_view kTechnicalError = "TECHNICAL_ERROR";
constexpr std::string_view kValidationError = "VALIDATION_ERROR";

// The first JSON value of the text (what follows it is not read), or the
// parser's own error text. A number too large for a double is refused by the
// parser as out of range rather than as a parse error: the body is just as
// unreadable.
base::Result<nlohmann::ordered_json> ParseFirstValue(const std::string& text) {
  // Extraction from a stream stops after one complete value, whereas the library's parse function
  // would refuse text that follows it.
  std::istringstream in(text);
  nlohmann::ordered_json value;
  try {
    in >> value;
  } catch (const nlohmann::json::exception& error) {
    return base::Error(JsonExceptionText(error), base::ErrorKind::kInvalidArgument);
  }
  return value;
}

// Holds for an empty text too, as nothing is found in it. The four characters are the whitespace
// JSON allows between tokens.
bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The stacktrace key is left out entirely when there is no trace, so ordinary errors have just
// type and error. If the body could not be encoded, the status still goes out, with an empty body.
void SendError(ResponseWriter& w, std::string_view type, const std::string& message,
               std::string_view stacktrace, int status) {
  nlohmann::ordered_json body = {{"type", type}, {"error", message}};
  if (!stacktrace.empty()) body["stacktrace"] = stacktrace;
  auto text = EncodeJsonText(body, /*escape_html=*/true);
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  if (text.ok()) w.Write(*text);
}

}  // namespace

std::string ToJsonText(const nlohmann::ordered_json& value, bool escape_html) {
  auto text = EncodeJsonText(value, escape_html);
  return text.ok() ? std::move(text).value() : std::string("null");
}

base::Result<nlohmann::ordered_json> ParseJSONBody(const Request& r) {
  // Tested before parsing, so that "EOF" means nothing was sent, while "unexpected EOF" below
  // means a value broke off midway.
  if (IsBlank(r.body)) return base::Error("EOF", base::ErrorKind::kInvalidArgument);
  auto value = ParseFirstValue(r.body);
  if (value.ok()) return value;
  const std::string& error = value.error().message();
  // The parser's wording is the only sign of a truncated body: {"a": ends too early and becomes
  // "unexpected EOF", while other syntax errors keep the parser's text. A change in that wording
  // would quietly end this translation.
  if (error.find("unexpected end of input") == std::string::npos) return value;
  return base::Error("unexpected EOF", base::ErrorKind::kInvalidArgument);
}

// When this returns an error the answer has already been written, so the caller must stop without
// sending another.
base::Result<nlohmann::ordered_json> ReadJSON(ResponseWriter& w, const Request& r) {
  auto body = ParseJSONBody(r);
  if (!body.ok()) SendPlainError(w, body.error().message(), base::ErrorKind::kInvalidArgument);
  return body;
}

void SendJSON(ResponseWriter& w, const nlohmann::ordered_json& value) { SendJSONStatus(w, value, 200); }

void SendJSONStatus(ResponseWriter& w, const nlohmann::ordered_json& value, int status) {
  auto text = EncodeJsonText(value, /*escape_html=*/false);
  if (!text.ok()) {
    SendTechnicalError(w, text.error());
    return;
  }
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(status);
  text->push_back('\n');
  w.Write(*text);
}

// The text is sent as given, with no check that it is valid JSON.
void SendJSONText(ResponseWriter& w, std::string text) {
  w.Header().Set("Content-Type", "application/json");
  w.WriteHeader(200);
  text.push_back('\n');
  w.Write(text);
}

int HttpStatus(base::ErrorKind kind) {
  using base::ErrorKind;
  // There is no default case, so a compiler that warns about unhandled enumerators can point to a
  // newly added kind. The return after the switch covers values outside the enumeration.
  switch (kind) {
    case ErrorKind::kInvalidArgument:
      return 400;
    case ErrorKind::kUnauthenticated:
      return 401;
    case ErrorKind::kPermissionDenied:
      return 403;
    case ErrorKind::kNotFound:
      return 404;
    case ErrorKind::kAlreadyExists:
      return 409;
    case ErrorKind::kFailedPrecondition:
      return 412;
    case ErrorKind::kUnavailable:
    case ErrorKind::kNoResponders:
    case ErrorKind::kNotConnected:
    case ErrorKind::kConnectionLost:
      return 503;
    case ErrorKind::kTimeout:
      return 504;
    case ErrorKind::kInternal:
    case ErrorKind::kBadReply:
    case ErrorKind::kClosed:
    case ErrorKind::kDataLoss:
    case ErrorKind::kCancelled:
      return 500;
  }
  return 500;
}

void SendTechnicalError(ResponseWriter& w, const base::Error& error) {
  SendError(w, kTechnicalError, error.message(), {}, HttpStatus(base::ErrorKind::kInternal));
}

void LogAndSendTechnicalError(ResponseWriter& w, const logging::Logger& log, std::string_view message,
                              const base::Error& error, logging::Fields fields) {
  // The error is added after the caller's own fields; fields is a copy, so the caller's list is
  // not changed.
  fields.push_back(logging::Err(error));
  log.Error(message, std::move(fields));
  SendTechnicalError(w, error);
}

// Only the status varies: the body keeps the technical error type even with 412, so clients must
// tell the cases apart by status.
void SendTechnicalOrPreconditionError(ResponseWriter& w, const base::Error& error) {
  const bool precondition = error.Is(base::ErrorKind::kFailedPrecondition);
  SendError(w, kTechnicalError, error.message(), {},
            HttpStatus(precondition ? base::ErrorKind::kFailedPrecondition : base::ErrorKind::kInternal));
}

void SendValidationError(ResponseWriter& w, const base::Error& error) {
  SendError(w, kValidationError, error.message(), {}, HttpStatus(base::ErrorKind::kInvalidArgument));
}

void SendPanicError(ResponseWriter& w, const base::Error& error, std::string_view stacktrace) {
  SendError(w, kTechnicalError, error.message(), stacktrace, HttpStatus(base::ErrorKind::kInternal));
}

void SendPlainError(ResponseWriter& w, std::string_view text, base::ErrorKind kind) {
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  // Keeps browsers from guessing another content type, such as HTML, from a text that may repeat
  // parts of the request.
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(HttpStatus(kind));
  std::string body(text);
  body += '\n';
  w.Write(body);
}

}  // namespace zorv::httputil
