#include "feature/connection_id.h"

#include <cctype>

namespace zorv::feature {

bool IsValidConnectionID(std::string_view id) {
  if (id.size() != 36) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    const bool hyphen_position = i == 8 || i == 13 || i == 18 || i == 23;
    const bool ok =
        hyphen_position ? id[i] == '-' : std::isxdigit(static_cast<unsigned char>(id[i])) != 0;
    if (!ok) return false;
  }
  return true;
}

}  // namespace zorv::feature
