/*
 * Checks object, key and type before converting, so a mismatch yields "" rather than an exception.
 */
#include "base/json_members.h"

namespace zorv::base {

std::string StringMember(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace zorv::base
