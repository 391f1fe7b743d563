/*
 * Reads typed fields out of a parsed request body. Each reader looks its field up through Field,
 * which treats null as absent, checks the JSON type, and then fills the caller's output or records
 * a failure under the field's path. The readers return no error themselves, so a decode function
 * can read its fields in turn and must check status() before it uses the outputs. The error kept
 * is the first in reading order, not in the order of the body.
 */
#include "httputil/json_decode.h"

#include <limits>

#include "errutil/control_characters.h"
#include "httputil/json_fields.h"
#include "httputil/json_text.h"

namespace zorv::httputil {

void JsonDecoder::Fail(const std::string& path, std::string_view expected, const Json& got) {
  if (!status_.ok()) return;
  status_ = base::Error("cannot decode " + path + ": expected " + std::string(expected) + ", got " +
                            TypeName(got),
                        base::ErrorKind::kInvalidArgument);
}

const JsonDecoder::Json* JsonDecoder::Field(const Json& object, std::string_view name) {
  const Json* value = FindField(object, name);
  return value && !value->is_null() ? value : nullptr;
}

std::string JsonDecoder::Path(const std::string& parent, std::string_view name) {
  return parent.empty() ? std::string(name) : parent + "." + std::string(name);
}

std::string JsonDecoder::TypeName(const Json& value) {
  if (value.is_number()) return "number";
  return value.type_name();  // "string", "boolean", "array", "object", "null"
}

void JsonDecoder::RefuseControlCharacters(const std::string& path, std::string_view text) {
  // Without this guard, a later text that passes the check would overwrite an earlier failure with
  // success.
  if (!status_.ok()) return;
  status_ = errutil::CheckNoControlCharacters(path, text);
}

void JsonDecoder::String(const Json& object, std::string_view name, const std::string& parent,
                         std::string& out) {
  const Json* value = Field(object, name);
  if (!value) return;
  if (!value->is_string()) return Fail(Path(parent, name), "string", *value);
  // A refused text is still copied to out below; only status() tells that it must not be used.
  RefuseControlCharacters(Path(parent, name), value->get_ref<const std::string&>());
  out = value->get<std::string>();
}

void JsonDecoder::FreeText(const Json& object, std::string_view name, const std::string& parent,
                           std::string& out) {
  const Json* value = Field(object, name);
  if (!value) return;
  if (!value->is_string()) return Fail(Path(parent, name), "string", *value);
  out = value->get<std::string>();
}

void JsonDecoder::Bool(const Json& object, std::string_view name, const std::string& parent,
                       bool& out) {
  const Json* value = Field(object, name);
  if (!value) return;
  if (!value->is_boolean()) return Fail(Path(parent, name), "boolean", *value);
  out = value->get<bool>();
}

// When the caller passes an empty optional, it can tell a field that was not sent from one sent as
// false.
void JsonDecoder::OptionalBool(const Json& object, std::string_view name, const std::string& parent,
                               std::optional<bool>& out) {
  const Json* value = Field(object, name);
  if (!value) return;
  if (!value->is_boolean()) return Fail(Path(parent, name), "boolean", *value);
  out = value->get<bool>();
}

void JsonDecoder::Double(const Json& object, std::string_view name, const std::string& parent,
                         double& out) {
  const Json* value = Field(object, name);
  if (!value) return;
  // Integers pass as well: 3 reads as 3.0, and one beyond 2^53 may be rounded.
  if (!value->is_number()) return Fail(Path(parent, name), "number", *value);
  out = value->get<double>();
}

void JsonDecoder::Int64(const Json& object, std::string_view name, const std::string& parent,
                        int64_t& out) {
  const Json* value = Field(object, name);
  if (!value) return;
  // The parser stores non-negative integers as unsigned, and is_number_integer is true for those
  // too, so this test has to come first. 9223372036854775807 is accepted; 9223372036854775808
  // would not fit the signed type and fails.
  if (value->is_number_unsigned()) {
    const auto number = value->get<uint64_t>();
    if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Fail(Path(parent, name), "64-bit integer", *value);
    }
    out = static_cast<int64_t>(number);
  } else if (value->is_number_integer()) {
    out = value->get<int64_t>();
  } else {
    // A number written with a fraction or exponent, such as 1.0, is stored as floating point and
    // fails here, though its value is whole.
    Fail(Path(parent, name), "integer", *value);
  }
}

void JsonDecoder::StringList(const Json& object, std::string_view name, const std::string& parent,
                             std::vector<std::string>& out) {
  const Json* list = Array(object, name, parent);
  if (!list) return;
  const std::string path = Path(parent, name);
  for (size_t i = 0; i < list->size(); ++i) {
    const Json& item = (*list)[i];
    // A null item fails too, unlike a null field. Items before the bad one stay in out.
    if (!item.is_string()) return Fail(path + "[" + std::to_string(i) + "]", "string", item);
    // Records the failure without stopping the loop, so the refused item and those after it are
    // still appended.
    RefuseControlCharacters(path + "[" + std::to_string(i) + "]", item.get_ref<const std::string&>());
    out.push_back(item.get<std::string>());
  }
}

// nullptr stands both for an absent field and for one of the wrong type; only status() tells them
// apart, so a caller may skip the nested fields in either case and check at the end.
const JsonDecoder::Json* JsonDecoder::Object(const Json& object, std::string_view name,
                                             const std::string& parent) {
  const Json* value = Field(object, name);
  if (!value) return nullptr;
  if (!value->is_object()) {
    Fail(Path(parent, name), "object", *value);
    return nullptr;
  }
  return value;
}

const JsonDecoder::Json* JsonDecoder::Array(const Json& object, std::string_view name,
                                            const std::string& parent) {
  const Json* value = Field(object, name);
  if (!value) return nullptr;
  if (!value->is_array()) {
    Fail(Path(parent, name), "array", *value);
    return nullptr;
  }
  return value;
}

// Marks the exception as the client's fault, so it is reported like a failure the decoder records
// itself.
base::Error UndecodableBody(const nlohmann::json::exception& error) {
  return base::Error("cannot decode body: " + JsonExceptionText(error), base::ErrorKind::kInvalidArgument);
}

bool JsonDecoder::IsObject(const Json& value, std::string_view what) {
  if (value.is_object()) return true;
  // Null returns false without a failure, so the caller skips its fields and keeps their initial
  // values.
  if (!value.is_null()) Fail(std::string(what), "object", value);
  return false;
}

}  // namespace zorv::httputil
