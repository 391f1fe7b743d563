#include "feature/connection_id.h"

#include "base/uuid.h"

namespace zorv::feature {

bool IsValidConnectionID(std::string_view id) { return base::IsHyphenatedUuid(id); }

}  // namespace zorv::feature
