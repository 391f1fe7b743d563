#include "httputil/json_fields.h"

#include <cctype>

namespace zorv::httputil {
namespace {

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

template <typename Json>
const Json* Find(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto exact = object.find(name);
  if (exact != object.end()) return &*exact;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (EqualFoldAscii(it.key(), name)) return &it.value();
  }
  return nullptr;
}

}  // namespace

const nlohmann::ordered_json* FindField(const nlohmann::ordered_json& object, std::string_view name) {
  return Find(object, name);
}

const nlohmann::json* FindField(const nlohmann::json& object, std::string_view name) {
  return Find(object, name);
}

}  // namespace zorv::httputil
