/*
 * Takes a manifest text through YAML loading, the schema, decoding, semantic checks and template
 * compilation, and gathers the findings in one result. A failure in the early stages ends the run,
 * since the later ones need a decoded manifest; semantic and template errors are collected
 * together. Both entry points meet in ValidateLoadedYaml once a YAML tree exists. The remaining
 * functions turn a finished result into a single error, a manifest, rewritten YAML or the JSON of
 * the API.
 */
#include "testingclient/validation.h"

#include "base/utf8.h"
#include "testingclient/manifest_decode.h"
#include "testingclient/schemas.h"
#include "testingclient/semantic_checks.h"
#include "testingclient/template_fields.h"
#include "testingclient/yaml_document.h"
#include "testingclient/yaml_writer.h"

namespace zorv::testingclient {
namespace {

using Json = nlohmann::ordered_json;

void AddSemanticErrors(const TestingClientManifest& manifest, const ValidationContext& context,
                       ValidateAndUnmarshalResult& result) {
  for (const SemanticValidationError& error : Validate(manifest, context)) {
    // Each finding becomes an entry of its own, so one path can occur several times in the list.
    result.validation_errors.push_back({error.yaml_path.empty() ? "semantic" : error.yaml_path, {error.message}});
  }
}

void AddTemplateErrors(platform::Env& env, const YAML::Node& root, TestingClientManifest& manifest,
                       ValidateAndUnmarshalResult& result) {
  auto engine = tmpl::NewTemplateEngine(env);
  for (const LocatedTemplateError& error : CompileTemplateFields(*engine, root, manifest)) {
    // Text() already names the path and line, so the message can be read alone; Error() puts the
    // path in front once more.
    result.validation_errors.push_back({error.path.empty() ? "template" : error.path, {error.Text()}});
  }
}

// The schema, or nothing with the result's general error set.
const valijson::Schema* SchemaFor(ValidateAndUnmarshalResult& result) {
  auto schema = GetCompiledSchema();
  if (!schema.ok()) {
    result.general_error = "schema compilation error: " + schema.error().message();
    return nullptr;
  }
  // A null schema without an error is also reported here, so callers need to test only the
  // returned pointer.
  if (*schema == nullptr) result.general_error = "internal error: compiled schema is nil after initialization";
  return *schema;
}

// The ladder from the schema on, for a text whose YAML has been read.
void ValidateDocument(platform::Env& env, const valijson::Schema& schema, const YAML::Node& root,
                      const std::string& base_path, const std::string& current_file,
                      ValidateAndUnmarshalResult& result) {
  result.is_yaml_parsable = true;

  auto violations = ValidateAgainst(schema, YamlToJson(root));
  if (!violations.ok() || !violations->empty()) {
    // The manifest is kept even though the schema refused it, so the result can still show the
    // fields that could be decoded. The decoding error is dropped because the document is rejected
    // anyway.
    DecodeManifest(root, *result.manifest).IgnoreError();  // as far as it goes
    result.is_manifest_parsable = false;
    if (violations.ok()) {
      for (SchemaViolation& violation : *violations) {
        result.validation_errors.push_back({std::move(violation.path), std::move(violation.messages)});
      }
    }
    return;
  }

  if (base::Status decoded = DecodeManifest(root, *result.manifest); !decoded.ok()) {
    // Unlike the branch above, a document that passed the schema but fails to decode leaves no
    // manifest behind, and the general error says why.
    result.manifest.reset();
    result.is_manifest_parsable = false;
    result.general_error = "failed to unmarshal config after schema validation: " + decoded.error().message();
    return;
  }
  // Set again after decoding, so the field holds the folder whatever decoding did to the record.
  result.manifest->base_path = base_path;

  AddSemanticErrors(*result.manifest, ValidationContext{env, base_path, current_file}, result);
  // A null document, such as an empty text, has no nodes to take templates from. Semantic errors
  // do not prevent this step, so one run reports both kinds.
  if (!root.IsNull()) AddTemplateErrors(env, root, *result.manifest, result);

  // The early returns have dealt with the other failures, so at this point the outcome depends on
  // whether the two steps above added errors.
  result.is_manifest_parsable = result.general_error.empty() && result.yaml_parse_error.empty() &&
                                result.validation_errors.empty() && result.manifest != nullptr;
}

}  // namespace

ValidateAndUnmarshalResult ValidateLoadedYaml(platform::Env& env, const YAML::Node& root, std::string_view content,
                                              const std::string& base_path, const std::string& current_file) {
  ValidateAndUnmarshalResult result;
  const valijson::Schema* schema = SchemaFor(result);
  // Without a schema the result carries only the general error: content stays empty, manifest null
  // and is_yaml_parsable false, although the YAML was read.
  if (schema == nullptr) return result;
  result.manifest = std::make_shared<TestingClientManifest>();
  result.manifest->base_path = base_path;
  result.content = std::string(content);
  ValidateDocument(env, *schema, root, base_path, current_file, result);
  return result;
}

ValidateAndUnmarshalResult ValidateAndUnmarshal(platform::Env& env, std::string_view content,
                                                const std::string& base_path, const std::string& current_file) {
  auto root = LoadYaml(content);
  if (root.ok()) return ValidateLoadedYaml(env, *root, content, base_path, current_file);
  ValidateAndUnmarshalResult result;
  // The schema is looked up even for broken YAML, and its failure takes precedence: the result
  // then holds the schema error and not the YAML one.
  if (SchemaFor(result) == nullptr) return result;
  result.content = std::string(content);
  result.yaml_parse_error = "invalid YAML: " + root.error().message();
  return result;
}

std::optional<base::Error> ValidateAndUnmarshalResult::Error() const {
  if (general_error.empty() && yaml_parse_error.empty() && validation_errors.empty() && manifest) return std::nullopt;
  std::vector<std::string> parts;
  if (!yaml_parse_error.empty()) parts.push_back(yaml_parse_error);
  if (!general_error.empty()) parts.push_back(general_error);
  for (const ValidationError& error : validation_errors) {
    // One part for each message, with the path repeated. A general error "a" and the path "/spec"
    // with messages "x" and "y" give "a; /spec: x; /spec: y".
    for (const std::string& message : error.messages) parts.push_back(error.path + ": " + message);
  }
  if (parts.empty()) {
    // A result that was never filled in ends here: it has no messages, but no manifest either.
    if (!manifest) return base::Error("manifest is nil after validation", base::ErrorKind::kInvalidArgument);
    return std::nullopt;
  }
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += "; ";
    text += part;
  }
  return base::Error(text, base::ErrorKind::kInvalidArgument);
}

base::Result<std::shared_ptr<TestingClientManifest>> ValidateAndUnmarshalResult::GetManifest() const {
  if (auto error = Error(); error.has_value()) return *error;
  // The caller shares ownership with the result, so a change made through either pointer is seen
  // by both.
  return manifest;
}

namespace {

// Compares each text with its repaired form: a difference means invalid bytes. Object keys are
// tested as well as values, and numbers, booleans and nulls pass.
bool IsValidUtf8Throughout(const Json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    return base::ToValidUtf8(text) == text;
  }
  if (value.is_object()) {
    for (const auto& [key, child] : value.items()) {
      if (base::ToValidUtf8(key) != key || !IsValidUtf8Throughout(child)) return false;
    }
  } else if (value.is_array()) {
    for (const auto& child : value) {
      if (!IsValidUtf8Throughout(child)) return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> RewrittenManifestText(const ValidateAndUnmarshalResult& result) {
  if (!result.is_manifest_parsable || !result.manifest) return std::nullopt;
  const Json value = ManifestToYamlValue(*result.manifest, ZeroCount::kOmit);
  if (!IsValidUtf8Throughout(value)) return std::nullopt;
  return ToYamlText(value);
}

// The two flags and the content are always written, the other members only when set. Broken YAML,
// for instance, gives is_yaml_parsable, yaml_parse_error, is_manifest_parsable and content, in
// that order.
Json ValidationResultToJson(const ValidateAndUnmarshalResult& result) {
  Json out = Json::object();
  if (!result.general_error.empty()) out["general_error"] = result.general_error;
  out["is_yaml_parsable"] = result.is_yaml_parsable;
  if (!result.yaml_parse_error.empty()) out["yaml_parse_error"] = result.yaml_parse_error;
  out["is_manifest_parsable"] = result.is_manifest_parsable;
  if (!result.validation_errors.empty()) {
    Json errors = Json::array();
    for (const ValidationError& error : result.validation_errors) {
      errors.push_back(Json{{"path", error.path}, {"messages", error.messages}});
    }
    out["validation_errors"] = std::move(errors);
  }
  // Depends on the pointer and not on the flags, so a manifest refused by the schema is sent along
  // with its errors.
  if (result.manifest) out["manifest"] = ManifestToJson(*result.manifest);
  out["content"] = result.content;
  return out;
}

}  // namespace zorv::testingclient
