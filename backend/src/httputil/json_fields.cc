/*
 * Looks up a field of a decoded object, with one template serving both JSON types. The pointer
 * returned leads into the caller's object, so it must not outlive it. The scan for other spellings
 * runs only after the exact lookup misses.
 */
#include "httputil/json_fields.h"

#include <cctype>

#include "base/ascii.h"

namespace zorv::httputil {
namespace {

template <typename Json>
const Json* Find(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const auto exact = object.find(name);
  if (exact != object.end()) return &*exact;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (base::EqualsIgnoreCase(it.key(), name)) return &it.value();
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
