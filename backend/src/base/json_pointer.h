// JSON Pointers (RFC 6901) for the places a schema validator names.
#pragma once

#include <string>
#include <vector>

namespace zorv::base {

// One reference token of a pointer: "~" as "~0", "/" as "~1".
std::string EscapeJsonPointerToken(const std::string& token);

// A validator's context ("<root>", then "[key]" or "[0]" per level) as a
// JSON Pointer; empty for the document itself.
std::string JsonPointerFromContext(const std::vector<std::string>& context);

}  // namespace zorv::base
