/*
 * Compiles the embedded schemas on first use and checks JSON documents against them. A check runs
 * in three steps: overlong texts are looked for in the document as given, a copy fitted to the
 * validator is then validated, and the validator's errors are last reduced to one entry per
 * failing place. The first step has to come before validation, because it keeps long texts away
 * from the regular expressions. The compiled schemas and their once flags are the state that calls
 * share.
 */
#include "testingclient/schemas.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <set>
#include <unordered_map>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include "base/json_pointer.h"
#include "base/utf8.h"
#include "testingclient/embedded_schemas.h"

namespace zorv::testingclient {
namespace {

// The outcome of one compilation. When error is set, schema may be empty or half filled and must
// not be used.
struct Compiled {
  valijson::Schema schema;
  std::optional<base::Error> error;
};

// Reports failure through out.error instead of throwing. That matters under call_once: an
// exception leaving it would keep the flag unset and the next caller would compile again.
void Compile(std::string_view name, std::string_view text, Compiled& out) {
  nlohmann::json schema_json = nlohmann::json::parse(text, nullptr, false);
  if (schema_json.is_discarded()) {
    out.error = base::Error("failed to add schema resource '" + std::string(name) + "': not JSON");
    return;
  }
  try {
    valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
    valijson::adapters::NlohmannJsonAdapter adapter(schema_json);
    parser.populateSchema(adapter, out.schema);
  } catch (const std::exception& e) {
    out.error = base::Error("failed to compile schema '" + std::string(name) + "': " + e.what());
  }
}

base::Result<const valijson::Schema*> Get(std::once_flag& once, Compiled& compiled, std::string_view name,
                                          std::string_view text) {
  // Callers that arrive during the compilation wait for it, and later ones read its result without
  // a lock. A failure is kept too, so each later call gets the same error.
  std::call_once(once, [&] { Compile(name, text, compiled); });
  if (compiled.error.has_value()) return *compiled.error;
  return &compiled.schema;
}

// What valijson cannot take as it is: unsigned numbers above INT64_MAX
// (read as negative) and invalid UTF-8 (its length count reads past a
// table), replaced by U+FFFD.
nlohmann::json ForValidator(const nlohmann::json& value) {
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // 9223372036854775808 becomes 9223372036854775807, so it still counts as a large positive number
  // when the schema checks a minimum or maximum.
  if (value.is_number_unsigned() && value.get<uint64_t>() > kMax) return std::numeric_limits<int64_t>::max();
  if (value.is_string()) return base::ToValidUtf8(value.get_ref<const std::string&>());
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    // Keys are repaired as well as values, since the validator reads both. A failing place below
    // such a key is therefore reported with the repaired spelling.
    for (const auto& [key, child] : value.items()) out[base::ToValidUtf8(key)] = ForValidator(child);
    return out;
  }
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& child : value) out.push_back(ForValidator(child));
    return out;
  }
  return value;
}


// The failing place as a JSON Pointer; "#" for the document itself.
std::string PointerOf(const std::vector<std::string>& context) {
  std::string pointer = base::JsonPointerFromContext(context);
  return pointer.empty() ? "#" : pointer;
}

// Lines valijson adds above the failures of a composite's branches; the
// failures themselves say what is wrong.
bool IsSummary(const std::string& description) {
  static const char* kSummaries[] = {
      "Failed to validate against any child schemas allowed by oneOf",
      "Failed to validate against child schema",
      "Failed to validate against any schemas allowed by anyOf",
      "Failed to validate against any child schemas allowed by anyOf",
      "Failed to validate against schema associated with property",
      "Failed to validate item #",
      "Failed to validate against 'then'",
      "Failed to validate against 'else'",
      "Failed to validate against the 'then'",
      "Failed to validate against the 'else'",
      "Failed to validate against a conditional schema",
  };
  for (const char* summary : kSummaries) {
    // A match at position 0 is a prefix test, so "Failed to validate item #" covers the message
    // for any item number.
    if (description.rfind(summary, 0) == 0) return true;
  }
  return false;
}

// Keys whose texts the schemas check against a pattern.
bool IsPatternChecked(const std::string& key, const std::string& parent_key) {
  static const std::set<std::string> kDurationKeys = {
      "sleepBetweenMessages", "ttl", "timeout", "maxExpires", "ackWait", "timeoutPerStream", "timeoutPerConsumer"};
  if (kDurationKeys.contains(key) || key == "subject" || key == "path") return true;
  // fromString is also the key of payload texts, which may be long; the parent key tells a subject
  // from a payload. At /spec/subject/fromString the parent is "subject" and the limit holds, under
  // "data" it does not.
  if (key == "fromString")
    return parent_key == "subject" || parent_key == "lastWithSubject" || parent_key == "filterSubjects";
  if (key == "name") return parent_key == "steps";
  if (key == "id") return parent_key == "environments";
  return false;
}

// Walks the whole document and adds an entry for each overlong text, so a single call reports them
// all. The key and parent key travel down with the value because a string alone does not show
// which rule it falls under.
void FindOverlongPatternTexts(const nlohmann::json& value, const std::string& pointer, const std::string& key,
                              const std::string& parent_key, std::vector<SchemaViolation>& out) {
  if (value.is_string()) {
    // The size is counted in bytes, not characters: 4096 bytes pass and 4097 are reported.
    if (value.get_ref<const std::string&>().size() > kMaxPatternTextBytes && IsPatternChecked(key, parent_key)) {
      out.push_back({pointer, {"text longer than " + std::to_string(kMaxPatternTextBytes) + " bytes"}});
    }
    return;
  }
  if (value.is_object()) {
    for (const auto& [child_key, child] : value.items()) {
      // Escaping keeps a key that holds a slash as one step of the pointer: "a/b" is written
      // "a~1b".
      FindOverlongPatternTexts(child, pointer + "/" + base::EscapeJsonPointerToken(child_key), child_key, key, out);
    }
  } else if (value.is_array()) {
    // Items of a list stand where the list stands.
    for (size_t i = 0; i < value.size(); ++i) {
      // The index goes into the pointer but not into the keys. For /filterSubjects/0/fromString
      // the parent key is thus still "filterSubjects", which IsPatternChecked needs to recognise
      // the text.
      FindOverlongPatternTexts(value[i], pointer + "/" + std::to_string(i), key, parent_key, out);
    }
  }
}

// The text of the embedded schema file schemas/<file>.json.
std::string_view SchemaText(std::string_view file) {
  for (size_t i = 0; i < kEmbeddedSchemaCount; ++i) {
    if (kEmbeddedSchemas[i].name == file) return kEmbeddedSchemas[i].text;
  }
  // A name that is not in the table gives an empty text, which Compile turns into its "not JSON"
  // error.
  return {};
}

}  // namespace

base::Result<const valijson::Schema*> GetCompiledSchema() {
  static std::once_flag once;
  static Compiled compiled;
  return Get(once, compiled, kManifestSchemaName, SchemaText("manifest"));
}

base::Result<const valijson::Schema*> GetCompiledCollectionSchema() {
  static std::once_flag once;
  static Compiled compiled;
  return Get(once, compiled, kCollectionSchemaName, SchemaText("collection"));
}

base::Result<std::vector<SchemaViolation>> ValidateAgainst(const valijson::Schema& schema,
                                                           const nlohmann::json& document) {
  std::vector<SchemaViolation> violations;
  FindOverlongPatternTexts(document, "", "", "", violations);
  // Stops before the validator runs, so a document with an overlong text gets these entries alone
  // and its other failures show once the text is shortened.
  if (!violations.empty()) return violations;

  const nlohmann::json clamped = ForValidator(document);
  valijson::ValidationResults results;
  try {
    valijson::Validator validator;
    valijson::adapters::NlohmannJsonAdapter adapter(clamped);
    // The list is still empty here, which is the answer for a valid document.
    if (validator.validate(schema, adapter, &results)) return violations;
  } catch (const std::exception& e) {
    return base::Error(std::string("unable to validate: ") + e.what());
  }
  valijson::ValidationResults::Error error;
  std::vector<std::pair<std::string, std::string>> leaves;
  while (results.popError(error)) {
    if (!IsSummary(error.description)) leaves.emplace_back(PointerOf(error.context), error.description);
  }
  // An empty list would read as valid, so a failure that left nothing but summary lines still gets
  // one entry.
  if (leaves.empty()) leaves.emplace_back("#", "the document does not match the schema");
  // One entry per place, in the order the places first failed (found by an
  // index: a document may fail at as many places as it has nodes).
  std::unordered_map<std::string, size_t> index_of_place;
  for (auto& [path, message] : leaves) {
    // The size before the push is the index the new entry will have. Failures m1 at /a, m2 at /b,
    // then m1 and m3 at /a give /a at index 0 with m1 and m3, and /b at index 1 with m2.
    auto [it, added] = index_of_place.try_emplace(path, violations.size());
    if (added) {
      // Moving path is fine at this point because try_emplace has copied it into the map as the
      // key.
      violations.push_back({std::move(path), {std::move(message)}});
      continue;
    }
    std::vector<std::string>& messages = violations[it->second].messages;
    if (std::find(messages.begin(), messages.end(), message) == messages.end()) messages.push_back(std::move(message));
  }
  return violations;
}

std::string ViolationsText(const std::vector<SchemaViolation>& violations) {
  std::string text;
  for (const SchemaViolation& violation : violations) {
    for (const std::string& message : violation.messages) {
      if (!text.empty()) text += "; ";
      // The path is repeated for each message, so two messages at /a read "/a: m1; /a: m2".
      text += violation.path + ": " + message;
    }
  }
  return text;
}

}  // namespace zorv::testingclient
