// The API's own JSON writer. Key order is the value's own, numbers print the
// way clients have always read them, and a value JSON cannot express is an
// error instead of silently becoming null.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace zorv::httputil {

// Numbers: integers exact (int64 and uint64); doubles in their shortest
// round-trip form, in plain decimal notation for 1e-6 <= |x| < 1e21 (2.0 is
// "2"), otherwise with an exponent ("1e-7", "1e+21"). NaN and infinities
// fail. Texts: invalid UTF-8 becomes U+FFFD, U+2028 and U+2029 are escaped,
// and with escape_html '<', '>' and '&' become \u003c, \u003e and \u0026.
// Binary values are written as standard base64 texts.
base::Result<std::string> EncodeJsonText(const nlohmann::ordered_json& value, bool escape_html);
base::Result<std::string> EncodeJsonText(const nlohmann::json& value, bool escape_html);
// Appends text as a JSON string, quoted and escaped as EncodeJsonText writes
// it, for answers written without building a JSON value first.
void AppendJsonString(std::string& out, std::string_view text, bool escape_html);

// The JSON library's error text without its "[json.exception...] " tag.
std::string JsonExceptionText(const nlohmann::json::exception& error);

}  // namespace zorv::httputil
