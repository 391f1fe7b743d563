/*
 * Turns an ordered JSON value into block-style YAML by recursion, appending to one output string.
 * ToYamlText starts WriteNode at indent 0; WriteNode hands non-empty containers to WriteMapping or
 * WriteSequence, which write inline children themselves and call back for nested ones. Each writer
 * leaves the output at the start of a line, so the next entry can begin with its indent.
 */
#include "testingclient/yaml_writer.h"

#include <yaml-cpp/yaml.h>

#include <cmath>

#include "httputil/json_text.h"
#include "testingclient/yaml_document.h"

namespace zorv::testingclient {
namespace {

constexpr int kIndent = 4;

std::string TextScalar(const std::string& text) {
  YAML::Emitter emitter;
  // A text a plain scalar would turn into a number, boolean or null, and
  // the empty text, keep their quotes.
  if (text.empty() || !ResolvePlainScalar(text).is_string()) emitter << YAML::DoubleQuoted;
  emitter << text;
  return emitter.c_str();
}

std::string Scalar(const nlohmann::ordered_json& value) {
  if (value.is_string()) return TextScalar(value.get<std::string>());
  if (value.is_null()) return "null";
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  // JSON has no spelling for NaN or the infinities, so they get YAML's own forms before the JSON
  // encoder is reached.
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::isnan(number)) return ".nan";
    if (std::isinf(number)) return number < 0 ? "-.inf" : ".inf";
  }
  auto text = httputil::EncodeJsonText(value, false);
  return text.ok() ? *text : "null";
}

// Empty containers count as inline because block style has no way to write a mapping or list
// without entries.
bool IsInline(const nlohmann::ordered_json& value) { return !value.is_structured() || value.empty(); }

std::string InlineForm(const nlohmann::ordered_json& value) {
  if (value.is_object()) return "{}";
  if (value.is_array()) return "[]";
  return Scalar(value);
}

void WriteNode(const nlohmann::ordered_json& value, int indent, bool first_line_placed, std::string& out);

// Entries of a mapping; when first_line_placed the first key follows text
// already on its line (a list item's "- ").
void WriteMapping(const nlohmann::ordered_json& value, int indent, bool first_line_placed, std::string& out) {
  bool first = true;
  for (const auto& [key, child] : value.items()) {
    if (!(first && first_line_placed)) out.append(indent, ' ');
    first = false;
    out += TextScalar(key);
    out += ':';
    if (IsInline(child)) {
      out += ' ' + InlineForm(child) + '\n';
    } else {
      out += '\n';
      WriteNode(child, indent + kIndent, false, out);
    }
  }
}

void WriteSequence(const nlohmann::ordered_json& value, int indent, bool first_line_placed, std::string& out) {
  bool first = true;
  for (const auto& item : value) {
    if (!(first && first_line_placed)) out.append(indent, ' ');
    first = false;
    out += "- ";
    if (IsInline(item)) {
      out += InlineForm(item) + '\n';
    } else {
      // The 2 is the width of "- ", so later keys line up with the first. In a list at indent 4
      // the first key follows "    - " and the second gets 6 spaces.
      WriteNode(item, indent + 2, true, out);
    }
  }
}

void WriteNode(const nlohmann::ordered_json& value, int indent, bool first_line_placed, std::string& out) {
  if (value.is_object() && !value.empty()) {
    WriteMapping(value, indent, first_line_placed, out);
  } else if (value.is_array() && !value.empty()) {
    WriteSequence(value, indent, first_line_placed, out);
  } else {
    // The writers above recurse only into non-empty containers, so this branch serves a root that
    // is a scalar or empty: an empty object gives "{}" and a line feed.
    if (!first_line_placed) out.append(indent, ' ');
    out += InlineForm(value) + '\n';
  }
}

}  // namespace

std::string ToYamlText(const nlohmann::ordered_json& document) {
  std::string out;
  WriteNode(document, 0, false, out);
  return out;
}

}  // namespace zorv::testingclient
