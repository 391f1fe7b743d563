// The form of a connection ID: the 36-character UUID text (8-4-4-4-12
// hexadecimal digits) the connection records are created with.
#pragma once

#include <string_view>

#include "base/error.h"

namespace zorv::feature {

bool IsValidConnectionID(std::string_view id);

// An invalid-argument error "connection id is not valid" for an ID of another form.
base::Status CheckConnectionID(std::string_view id);

}  // namespace zorv::feature
