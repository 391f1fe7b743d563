// The form of a connection ID: the 36-character UUID text (8-4-4-4-12
// hexadecimal digits) the connection records are created with.
#pragma once

#include <string_view>

namespace zorv::feature {

bool IsValidConnectionID(std::string_view id);

}  // namespace zorv::feature
