/*
 * Turns JSON parse exceptions into error results and absent members into empty objects, so lookups
 * can be chained.
 */
#include "servers/replies.h"

namespace zorv::servers {

base::Result<Json> DecodeReply(const std::string& payload) {
  try {
    return Json::parse(payload);
  } catch (const std::exception& e) {
    return base::Error(e.what());
  }
}

Json MemberOf(const Json& object, const char* key) {
  if (!object.is_object()) return Json::object();
  auto it = object.find(key);
  // A member that is present comes back whatever its type, null included.
  return it != object.end() ? *it : Json::object();
}

}  // namespace zorv::servers
