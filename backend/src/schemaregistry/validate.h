// Validation of JSON documents against the embedded NATS API schemas.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::schemaregistry {

struct ValidationResult {
  bool valid = false;
  // "<JSON pointer>: <message>", or the message alone for the whole
  // document; composite "one of"/"all of" summaries are left out.
  std::vector<std::string> errors;
};

// Never fails as a whole: an unknown schema, a schema that does not
// compile and a document that is not JSON are results with one error.
ValidationResult ValidateDocument(std::string_view schema_name, std::string_view document_text);

// Replaces every unsigned number above INT64_MAX by INT64_MAX. The
// validator reads such numbers as negative; both schemas (maxima of
// 18446744073709551615) and documents are clamped before validation. A
// document value above INT64_MAX is therefore checked as INT64_MAX.
void ClampUnsignedNumbers(nlohmann::json& value);

// A validator context path ("<root>", "[config]", "[0]", ...) as a JSON
// pointer ("/config/0"); "" for the root.
std::string JsonPointer(const std::vector<std::string>& context);

}  // namespace zorv::schemaregistry
