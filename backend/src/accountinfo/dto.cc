/*
 * Turns the server's replies into the API's JSON from the top down: the public function hands each
 * optional part to its converter, and these call smaller ones for permissions, limits and tiers.
 * Nested objects are looked up through one helper that gives null for a missing or wrongly typed
 * member, so each caller chooses what to show then. Ordered JSON keeps keys as inserted, so the
 * order of the assignments is the order of the output.
 */
#include "accountinfo/dto.h"

#include "base/json_members.h"
#include "base/rfc3339.h"

namespace zorv::accountinfo {
namespace {

using OJson = nlohmann::ordered_json;
using Json = nlohmann::json;

// The pointer leads into the given object and is usable only while that lives unchanged.
const Json* Object(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() && it->is_object() ? &*it : nullptr;
}

// No permission object gives JSON null, while one without subjects gives {}. An empty list is left
// out, and an entry that is not a string keeps its place as an empty text.
OJson SubjectPermissionToDTO(const Json* permission) {
  if (permission == nullptr) return nullptr;
  OJson out = OJson::object();
  for (const char* key : {"allow", "deny"}) {
    auto it = permission->find(key);
    if (it != permission->end() && it->is_array() && !it->empty()) {
      OJson list = OJson::array();
      for (const auto& subject : *it) list.push_back(subject.is_string() ? subject.get<std::string>() : "");
      out[key] = list;
    }
  }
  return out;
}

OJson UserInfoToDTO(const Json& user) {
  OJson out;
  out["account"] = base::StringMember(user, "account");
  out["user_id"] = base::StringMember(user, "user");
  if (const Json* permissions = Object(user, "permissions")) {
    OJson p;
    p["publish"] = SubjectPermissionToDTO(Object(*permissions, "publish"));
    p["subscribe"] = SubjectPermissionToDTO(Object(*permissions, "subscribe"));
    if (const Json* responses = Object(*permissions, "responses")) {
      OJson r;
      r["max"] = base::NumberMember<int64_t>(*responses, "max");
      r["ttl"] = ConvertDurationToString(std::chrono::nanoseconds(base::NumberMember<int64_t>(*responses, "ttl")));
      p["responses"] = r;
    }
    out["permissions"] = p;
  }
  std::string expires = ConvertDurationToString(std::chrono::nanoseconds(base::NumberMember<int64_t>(user, "expires")));
  // 3,600,000,000,000 is shown as the time one hour from now; zero converts to an empty text and
  // leaves the key out.
  if (!expires.empty()) out["expires"] = expires;
  return out;
}

OJson LimitsToDTO(const Json* limits) {
  // Stands in for missing limits, so the same keys are written either way.
  static const Json kEmpty = Json::object();
  const Json& l = limits ? *limits : kEmpty;
  OJson out;
  out["max_memory"] = base::NumberMember<int64_t>(l, "max_memory");
  out["max_storage"] = base::NumberMember<int64_t>(l, "max_storage");
  out["max_streams"] = base::NumberMember<int64_t>(l, "max_streams");
  out["max_consumers"] = base::NumberMember<int64_t>(l, "max_consumers");
  out["max_ack_pending"] = base::NumberMember<int64_t>(l, "max_ack_pending");
  out["memory_max_stream_bytes"] = base::NumberMember<int64_t>(l, "memory_max_stream_bytes");
  out["storage_max_stream_bytes"] = base::NumberMember<int64_t>(l, "storage_max_stream_bytes");
  out["max_bytes_required"] = base::BoolMember(l, "max_bytes_required");
  return out;
}

OJson TierToDTO(const Json& tier) {
  OJson out;
  out["memory"] = base::NumberMember<uint64_t>(tier, "memory");
  out["storage"] = base::NumberMember<uint64_t>(tier, "storage");
  out["streams"] = base::NumberMember<int64_t>(tier, "streams");
  out["consumers"] = base::NumberMember<int64_t>(tier, "consumers");
  out["limits"] = LimitsToDTO(Object(tier, "limits"));
  return out;
}

OJson AccountInfoToDTO(const Json& info) {
  OJson out;
  // The reply carries the overall usage at its top level under the same names as a tier, so it is
  // read as one.
  out["tier"] = TierToDTO(info);
  out["domain"] = base::StringMember(info, "domain");
  OJson api;
  const Json* stats = Object(info, "api");
  api["total"] = stats ? base::NumberMember<uint64_t>(*stats, "total") : 0;
  api["errors"] = stats ? base::NumberMember<uint64_t>(*stats, "errors") : 0;
  out["api"] = api;
  if (const Json* tiers = Object(info, "tiers")) {
    OJson map = OJson::object();
    for (const auto& [name, tier] : tiers->items()) map[name] = TierToDTO(tier);
    out["tiers"] = map;
  } else {
    out["tiers"] = nullptr;
  }
  return out;
}

}  // namespace

// The result depends on the moment of the call: at 10:00:00, 90 seconds give 10:01:30. The cast is
// needed because the system clock may tick more coarsely than nanoseconds.
std::string ConvertDurationToString(std::chrono::nanoseconds d) {
  if (d.count() == 0) return "";
  auto when =
      std::chrono::system_clock::now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
  return base::FormatRfc3339(when, base::TimeZone::kLocal, base::Fraction::kNone);
}

nlohmann::ordered_json AccountInfoWithUserInfoToDTO(const AccountInfoWithUserInfo& info) {
  OJson out;
  // Missing user information drops its key, while missing account information stays visible as
  // null.
  if (info.user_info) out["user_info"] = UserInfoToDTO(*info.user_info);
  out["account_info"] = info.account_info ? AccountInfoToDTO(*info.account_info) : OJson(nullptr);
  out["max_message_payload"] = info.max_message_payload;
  return out;
}

}  // namespace zorv::accountinfo
