/*
 * Checks a JSON document against a named schema, compiling that schema anew on each call. Schema
 * and document are both parsed and passed through ClampLargeIntegers before valijson sees them,
 * since limits and values only compare correctly when both were rewritten. Failures along the way,
 * exceptions included, become a result with one error.
 */
#include "schemaregistry/validate.h"

#include <cstdint>
#include <limits>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include "base/json_pointer.h"
#include "schemaregistry/registry.h"

namespace zorv::schemaregistry {
namespace {

ValidationResult Invalid(std::string error) { return ValidationResult{false, {std::move(error)}}; }

// The summaries valijson adds above the errors of a composite's children.
bool IsCompositeSummary(const std::string& description) {
  // rfind with position 0 is a prefix test; the text after the prefix, such as the child's number,
  // varies.
  return description.rfind("Failed to validate against any child schemas allowed by oneOf", 0) == 0 ||
         description.rfind("Failed to validate against child schema #", 0) == 0;
}


}  // namespace

// Apply this once per value: a second pass would turn the INT64_MAX written for larger integers
// into 2^63 - 1024. With a maximum of INT64_MAX, a document's 2^63 becomes INT64_MAX, is compared
// as 2^63 against 2^63 - 1024, and is rejected as it should be.
void ClampLargeIntegers(nlohmann::json& value) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kLargestDoubleBelowTwoTo63 = kMax - 1023;
  // Unsigned comes first because is_number_integer is also true for unsigned values, and reading
  // one above INT64_MAX as int64_t would make it negative.
  if (value.is_number_unsigned()) {
    uint64_t number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(kMax)) {
      value = kMax;
    } else if (number > static_cast<uint64_t>(kLargestDoubleBelowTwoTo63)) {
      value = kLargestDoubleBelowTwoTo63;
    }
  } else if (value.is_number_integer()) {
    if (value.get<int64_t>() > kLargestDoubleBelowTwoTo63) value = kLargestDoubleBelowTwoTo63;
  } else if (value.is_structured()) {
    for (auto& child : value) ClampLargeIntegers(child);
  }
}


ValidationResult ValidateDocument(std::string_view schema_name, std::string_view document_text) {
  auto text = SchemaText(schema_name);
  if (!text.ok()) return Invalid("unknown schema: " + text.error().message());

  // The false argument turns exceptions off, so bad JSON comes back as a discarded value.
  auto schema_json = nlohmann::json::parse(*text, nullptr, false);
  if (schema_json.is_discarded()) {
    return Invalid("could not compile schema " + std::string(schema_name) + ": not JSON");
  }
  // This has to precede populateSchema, which copies the limits into the compiled schema.
  ClampLargeIntegers(schema_json);
  valijson::Schema schema;
  try {
    valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
    valijson::adapters::NlohmannJsonAdapter schema_adapter(schema_json);
    parser.populateSchema(schema_adapter, schema);
  } catch (const std::exception& e) {
    return Invalid("could not compile schema " + std::string(schema_name) + ": " + e.what());
  }

  nlohmann::json document;
  try {
    document = nlohmann::json::parse(document_text);
  } catch (const nlohmann::json::exception& e) {
    return Invalid(std::string("could not marshal data: ") + e.what());
  }
  ClampLargeIntegers(document);

  valijson::ValidationResults results;
  try {
    valijson::Validator validator;
    valijson::adapters::NlohmannJsonAdapter document_adapter(document);
    if (validator.validate(schema, document_adapter, &results)) return ValidationResult{true, {}};
  } catch (const std::exception& e) {
    return Invalid(std::string("unable to validate (unexpected error type): ") + e.what());
  }
  ValidationResult result;
  valijson::ValidationResults::Error error;
  while (results.popError(error)) {
    if (IsCompositeSummary(error.description)) continue;
    std::string pointer = base::JsonPointerFromContext(error.context);
    result.errors.push_back(pointer.empty() ? error.description : pointer + ": " + error.description);
  }
  // When only composite summaries were reported, the loop leaves nothing; this keeps an invalid
  // result from having an empty error list.
  if (result.errors.empty()) result.errors.push_back("the document does not match the schema");
  return result;
}

}  // namespace zorv::schemaregistry
