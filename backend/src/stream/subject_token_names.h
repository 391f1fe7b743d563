// Stream and consumer names become tokens of $JS.API subjects, so a name
// that holds a subject separator or wildcard would address something else.
// They are checked before any request is sent.
#pragma once

#include <string_view>

#include "base/error.h"

namespace zorv::stream {

// Fails with "<name quoted> is not a valid stream name" when the name is
// empty or holds '>', '*', '.', white space, a control character, '/' or
// '\'.
base::Status CheckStreamName(std::string_view name);
// The same rule, "<name quoted> is not a valid consumer name".
base::Status CheckConsumerName(std::string_view name);

}  // namespace zorv::stream
