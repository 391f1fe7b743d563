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

// The validator reads unsigned integers above INT64_MAX as negative and
// compares numbers with their limits as doubles, where INT64_MAX and
// INT64_MAX + 1 are the same value. Schemas and documents are therefore
// both rewritten before validation so that every comparison with the
// limits the NATS schemas use (maxima of INT64_MAX and UINT64_MAX) keeps its
// outcome: integers from 2^63 - 1024 (the largest double below 2^63) up to
// INT64_MAX become 2^63 - 1024, larger ones become INT64_MAX (2^63 as a
// double), and every other integer stays as it is.
void ClampLargeIntegers(nlohmann::json& value);


}  // namespace zorv::schemaregistry
