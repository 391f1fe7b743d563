#include "langutil/language.h"

#include <set>
#include <string>

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "base/utf8.h"

namespace zorv::langutil {
namespace {

// Whether a valid JSON document is an object, an array or null: its first
// token tells.
bool OpensContainer(std::string_view document) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (document.starts_with(kByteOrderMark)) document.remove_prefix(kByteOrderMark.size());
  const size_t first = document.find_first_not_of(" \t\n\r");
  return first != std::string_view::npos &&
         (document[first] == '{' || document[first] == '[' || document[first] == 'n');
}

// Checks the document without building it: a page of messages asks this of
// every message.
bool IsJsonContainer(std::string_view data) {
  std::string valid;
  if (!nlohmann::json::accept(data)) {
    // Texts with invalid UTF-8 still make a JSON document, as clients read it.
    valid = base::ToValidUtf8(data);
    if (valid == data || !nlohmann::json::accept(valid)) return false;
    data = valid;
  }
  return OpensContainer(data);
}

// The YAML reader accepts repeated keys; a strict reader refuses them.
bool HasDuplicateKeys(const YAML::Node& node) {
  if (node.IsMap()) {
    std::set<std::string> keys;
    for (const auto& entry : node) {
      if (entry.first.IsScalar() && !keys.insert(entry.first.Scalar()).second) return true;
      if (HasDuplicateKeys(entry.second)) return true;
    }
  } else if (node.IsSequence()) {
    for (const auto& item : node) {
      if (HasDuplicateKeys(item)) return true;
    }
  }
  return false;
}

bool IsYamlMapping(std::string_view data) {
  try {
    const YAML::Node node = YAML::Load(std::string(data));
    if (node.IsNull()) return true;
    return node.IsMap() && !HasDuplicateKeys(node);
  } catch (...) {
    // yaml-cpp reports every malformed input by exception.
    return false;
  }
}

}  // namespace

std::string_view DetectLanguage(std::string_view data) {
  if (data.empty()) return "plaintext";
  if (IsJsonContainer(data)) return "json";
  if (IsYamlMapping(data)) return "yaml";
  if (HoldsXmlElement(data)) return "xml";
  return "plaintext";
}

}  // namespace zorv::langutil
