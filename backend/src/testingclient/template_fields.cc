/*
 * Compiles the templated texts of a manifest into the slots beside them. The manifest record tells
 * which fields exist and which are to be parsed, while the YAML nodes supply the text and its
 * line, so the record must have been decoded from the same document. FieldCompiler handles one
 * field group at a time and appends to a shared error list, so a failed field does not stop the
 * ones after it.
 */
#include "testingclient/template_fields.h"

#include <re2/re2.h>

#include "testingclient/yaml_document.h"

namespace zorv::testingclient {
namespace {

// "template: /$.spec.subject.fromString:3: unexpected ..." →
// "template error in line 3: unexpected ...".
std::string RewriteParseMessage(const std::string& message) {
  // The (?s) lets the rest of the message span lines, and the lazy .+? ends the template name at
  // the first ":digits: ", so a later "5: " in the text is not taken for the line number.
  static const RE2 kParseMessage(R"((?s)^template: /?.+?:(\d+): (.*))");
  std::string line;
  std::string rest;
  // A message of another shape is passed on unchanged.
  if (!RE2::FullMatch(message, kParseMessage, &line, &rest)) return message;
  const size_t begin = rest.find_first_not_of(" \t\r\n");
  const size_t end = rest.find_last_not_of(" \t\r\n");
  rest = begin == std::string::npos ? "" : rest.substr(begin, end - begin + 1);
  return "template error in line " + line + ": " + rest;
}

YAML::Node Child(const YAML::Node& node, const char* key) { return MapChild(node, key); }

// Holds references to the engine and the error list, so it must not outlive either.
class FieldCompiler {
 public:
  FieldCompiler(const tmpl::TemplateEngine& engine, std::vector<LocatedTemplateError>& errors)
      : engine_(engine), errors_(errors) {}

  // A text scalar becomes a template (when it holds "{{") or a text without
  // actions; any other node leaves the slot empty.
  void Compile(const YAML::Node& node, const std::string& path, CompiledTemplate& slot) {
    // The type is judged by YAML rules: an unquoted 42 is an integer and leaves the slot empty,
    // while a quoted "42" is a text and fills it.
    if (!node.IsDefined() || !node.IsScalar() || !ScalarValue(node).is_string()) return;
    const std::string& text = node.Scalar();
    if (text.find("{{") == std::string::npos) {
      slot = tmpl::NewNoopTemplate(text);
      return;
    }
    auto parsed = engine_.Parse(path, text);
    if (!parsed.ok()) {
      // Two line numbers meet here: YamlLine places the scalar in the manifest, while the number
      // inside the message counts lines within the template text.
      errors_.push_back({YamlLine(node), path, RewriteParseMessage(parsed.error().message())});
      return;
    }
    slot = *parsed;
  }

  void Subject(const YAML::Node& spec, const std::string& prefix, NatsSubjectInput& subject) {
    if (!subject.parse_as_template) return;
    Compile(Child(Child(spec, "subject"), "fromString"), prefix + ".subject.fromString", subject.compiled_from_string);
  }

  void Headers(const YAML::Node& spec, const std::string& prefix, std::vector<Header>& headers) {
    const YAML::Node list = Child(spec, "headers");
    // Nodes and records are paired by index, so lists of different length cannot be matched and no
    // header is compiled.
    if (!list.IsSequence() || list.size() != headers.size()) return;
    for (size_t i = 0; i < headers.size(); ++i) {
      const std::string at = prefix + ".headers[" + std::to_string(i) + "]";
      Header& header = headers[i];
      // An unset flag counts as true; only an explicit false keeps the key or value from being
      // compiled.
      if (header.parse_key_as_template.value_or(true)) Compile(Child(list[i], "key"), at + ".key", header.compiled_key);
      if (header.parse_value_as_template.value_or(true)) {
        Compile(Child(list[i], "value"), at + ".value", header.compiled_value);
      }
    }
  }

  void Data(const YAML::Node& spec, const std::string& prefix, DataInput& data) {
    const YAML::Node node = Child(spec, "data");
    if (!node.IsDefined() || !data.ShouldParseAsTemplate()) return;
    // The file path and the text are handled independently, so both slots can be filled when both
    // fields are present.
    if (data.from_file.has_value() && !data.from_file->empty()) {
      Compile(Child(node, "fromFile"), prefix + ".data.fromFile", data.compiled_from_file);
    }
    if (data.from_string.has_value() && !data.from_string->empty()) {
      Compile(Child(node, "fromString"), prefix + ".data.fromString", data.compiled_from_string);
    }
  }

 private:
  const tmpl::TemplateEngine& engine_;
  std::vector<LocatedTemplateError>& errors_;
};

}  // namespace

std::string LocatedTemplateError::Text() const {
  if (path.empty() || path == "#") return "line " + std::to_string(line) + ": " + message;
  return "at \"" + path + "\" (line " + std::to_string(line) + "): " + message;
}

std::vector<LocatedTemplateError> CompileTemplateFields(const tmpl::TemplateEngine& engine, const YAML::Node& root,
                                                        TestingClientManifest& manifest) {
  std::vector<LocatedTemplateError> errors;
  YAML::Node spec = root;
  std::string prefix = "$";
  if (root.IsMap() && Child(root, "spec").IsDefined()) {
    spec = Child(root, "spec");
    prefix = "$.spec";
  }
  FieldCompiler compiler(engine, errors);
  // The order of the calls is the order of the errors: subject, headers, data. A subscription has
  // only its subject compiled, and a spec of another kind yields no errors here.
  if (auto* publish = std::get_if<PublishSpec>(&manifest.spec)) {
    compiler.Subject(spec, prefix, publish->subject);
    compiler.Headers(spec, prefix, publish->headers);
    compiler.Data(spec, prefix, publish->data);
  } else if (auto* request = std::get_if<RequestSpec>(&manifest.spec)) {
    compiler.Subject(spec, prefix, request->subject);
    compiler.Headers(spec, prefix, request->headers);
    compiler.Data(spec, prefix, request->data);
  } else if (auto* subscribe = std::get_if<SubscribeSpec>(&manifest.spec)) {
    compiler.Subject(spec, prefix, subscribe->subject);
  }
  return errors;
}

}  // namespace zorv::testingclient
