// Reading request bodies and writing answers the way every handler does:
// JSON success bodies, the common error body, plain-text failures.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "httputil/http.h"

namespace zorv::httputil {

// JSON text as the API writes it: keys in the value's own order, numbers in
// their shortest exact form without exponent in the normal range, 64-bit
// integers exact. With escape_html, '<', '>' and '&' become \u003c, \u003e
// and \u0026 (error bodies and socket frames); success bodies keep them.
// A value JSON cannot express (NaN, infinities) gives "null"; use
// EncodeJsonText (httputil/json_text.h) to be told instead.
std::string ToJsonText(const nlohmann::ordered_json& value, bool escape_html);

// Parses the first JSON value of the body (anything after it is not read);
// on failure the error carries the parser's text ("EOF" for an empty body).
base::Result<nlohmann::ordered_json> ParseJSONBody(const Request& r);

// ParseJSONBody, and on failure answers 400 with the error's text and a line
// feed as plain text and returns the error.
base::Result<nlohmann::ordered_json> ReadJSON(ResponseWriter& w, const Request& r);

// 200, Content-Type application/json, the value without HTML escaping and a
// trailing line feed. The body is encoded before the status is written, so a
// value that cannot be encoded answers 500 instead.
void SendJSON(ResponseWriter& w, const nlohmann::ordered_json& value);
void SendJSONStatus(ResponseWriter& w, const nlohmann::ordered_json& value, int status);
// A 200 answer of JSON text already written (e.g. with AppendJsonString).
void SendJSONText(ResponseWriter& w, std::string text);

// The status that answers an error of this kind; every error answer takes
// its status from here.
int HttpStatus(base::ErrorKind kind);

// The error body {"type","error"[,"stacktrace"]} with HTML escaping and no
// trailing line feed. A technical error answers as kInternal whatever the
// error's own kind; a validation error as kInvalidArgument.
void SendTechnicalError(ResponseWriter& w, const base::Error& error);
// The technical-error body with the status of kFailedPrecondition (412) when
// the failure is a state the user can change (that kind anywhere in the
// error's chain); otherwise as SendTechnicalError.
void SendTechnicalOrPreconditionError(ResponseWriter& w, const base::Error& error);
void SendValidationError(ResponseWriter& w, const base::Error& error);
void SendPanicError(ResponseWriter& w, const base::Error& error, std::string_view stacktrace);
// Logs message at error level with the fields and the error, then answers
// the error as a technical error: how a handler reports a failed operation.
void LogAndSendTechnicalError(ResponseWriter& w, const logging::Logger& log, std::string_view message,
                              const base::Error& error, logging::Fields fields = {});

// Content-Type "text/plain; charset=utf-8", X-Content-Type-Options nosniff,
// the status of the kind and the text followed by a line feed.
void SendPlainError(ResponseWriter& w, std::string_view text, base::ErrorKind kind);

}  // namespace zorv::httputil
