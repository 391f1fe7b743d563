// Reading members of JSON documents written by other programs (servers,
// configuration files, stored records), where a missing member and a member
// of another type both mean the value was not given. `Json` is nlohmann::json
// or nlohmann::ordered_json; an `object` that is no object has no members.
#pragma once

#include <string>
#include <string_view>

namespace zorv::base {

// The member's text, or "".
template <typename Json>
std::string StringMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->template get<std::string>() : "";
}

// The member's value when it is a boolean, else false.
template <typename Json>
bool BoolMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->template get<bool>();
}

// The member's number as a T, or 0.
template <typename T, typename Json>
T NumberMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return T{};
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->template get<T>() : T{};
}

}  // namespace zorv::base
