// Decoding request bodies into typed values, with one rule for every route:
// a key matches a field by its exact name, otherwise without regard to ASCII
// case (httputil/json_fields.h); keys that match no field are ignored; null
// reads as an absent field. A value of the wrong type fails with one text
// form, "cannot decode <path>: expected <type>, got <type>", where <path> is
// the field's path from the body ("nsc.binary_path", "tabs[0].id") or the
// name of the whole value when the body itself has the wrong type.
//
// Texts read with String and StringList are names, paths, subjects or
// words of a fixed set, and a control character in one fails with
// "<path> must not contain control characters" (errutil/control_characters.h);
// texts that may hold any character (descriptions, values, secrets,
// commands) are read with FreeText.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "httputil/http.h"
#include "httputil/respond.h"

namespace zorv::httputil {

// Reads typed fields and keeps the first failure; later reads of a failed
// decoder still run but change nothing of the error.
class JsonDecoder {
 public:
  using Json = nlohmann::ordered_json;

  const base::Status& status() const { return status_; }

  // Records "cannot decode <path>: expected <expected>, got <type of got>".
  void Fail(const std::string& path, std::string_view expected, const Json& got);

  // The field's value, or nullptr when absent or null.
  static const Json* Field(const Json& object, std::string_view name);
  // "parent.name", or "name" at the top.
  static std::string Path(const std::string& parent, std::string_view name);
  // "number" for every kind of number, else the JSON type's name.
  static std::string TypeName(const Json& value);

  // Records "<path> must not contain control characters" when text holds
  // one; for texts a caller reads itself.
  void RefuseControlCharacters(const std::string& path, std::string_view text);

  // Absent and null fields leave out unchanged. String refuses control
  // characters; FreeText takes any text.
  void String(const Json& object, std::string_view name, const std::string& parent, std::string& out);
  void FreeText(const Json& object, std::string_view name, const std::string& parent, std::string& out);
  void Bool(const Json& object, std::string_view name, const std::string& parent, bool& out);
  void OptionalBool(const Json& object, std::string_view name, const std::string& parent,
                    std::optional<bool>& out);
  void Double(const Json& object, std::string_view name, const std::string& parent, double& out);
  void Int64(const Json& object, std::string_view name, const std::string& parent, int64_t& out);
  // A list of texts, appended to out; an item of another type, or one that
  // holds a control character, fails as "<path>[<i>]".
  void StringList(const Json& object, std::string_view name, const std::string& parent,
                  std::vector<std::string>& out);
  // The nested object or array, or nullptr when absent, null or of another
  // type (then the failure is recorded).
  const Json* Object(const Json& object, std::string_view name, const std::string& parent);
  const Json* Array(const Json& object, std::string_view name, const std::string& parent);

  // True for an object; null is read as an empty object (false, no failure);
  // any other value records "cannot decode <what>: expected object, got ...".
  bool IsObject(const Json& value, std::string_view what);

 private:
  base::Status status_;
};

// The error of a JSON library exception met while decoding a request body:
// the body does not have the shape the decoder reads.
base::Error UndecodableBody(const nlohmann::json::exception& error);

// Reads the body of r as a T and answers nothing: ParseJSONBody parses it,
// then decode (a function from the parsed JSON to base::Result<T>) decodes
// it. Decoders check types before they read; should one still trip over the
// JSON library, that too is the body's fault (kInvalidArgument). For routes
// that answer a body they cannot read in their own way.
template <typename Decode>
auto DecodeJSONBody(const Request& r, Decode decode) -> std::invoke_result_t<Decode, const nlohmann::ordered_json&> {
  auto body = ParseJSONBody(r);
  if (!body.ok()) return body.error();
  try {
    return decode(*body);
  } catch (const nlohmann::json::exception& error) {
    return UndecodableBody(error);
  }
}

// DecodeJSONBody, and a body that cannot be parsed or decoded is answered
// 400 in plain text with the error's text and the error is returned; the
// handler then only logs.
template <typename Decode>
auto DecodeBody(ResponseWriter& w, const Request& r, Decode decode)
    -> std::invoke_result_t<Decode, const nlohmann::ordered_json&> {
  auto decoded = DecodeJSONBody(r, decode);
  if (!decoded.ok()) SendPlainError(w, decoded.error().message(), base::ErrorKind::kInvalidArgument);
  return decoded;
}

}  // namespace zorv::httputil
