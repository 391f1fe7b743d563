#include "langutil/language.h"

#include <set>
#include <string>

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "base/utf8.h"

namespace zorv::langutil {
namespace {

bool IsJsonContainer(std::string_view data) {
  auto value = nlohmann::json::parse(data, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    // Texts with invalid UTF-8 still make a JSON document, as clients read it.
    const std::string valid = base::ToValidUtf8(data);
    if (valid == data) return false;
    value = nlohmann::json::parse(valid, nullptr, /*allow_exceptions=*/false);
  }
  return value.is_object() || value.is_array() || value.is_null();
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
