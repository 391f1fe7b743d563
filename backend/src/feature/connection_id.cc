/*
 * Judges an ID by its text form alone; whether a connection record exists under it is not looked
 * up.
 */
#include "feature/connection_id.h"

#include "base/uuid.h"

namespace zorv::feature {

bool IsValidConnectionID(std::string_view id) { return base::IsHyphenatedUuid(id); }

base::Status CheckConnectionID(std::string_view id) {
  if (IsValidConnectionID(id)) return base::Ok();
  return base::Error("connection id is not valid", base::ErrorKind::kInvalidArgument);
}

}  // namespace zorv::feature
