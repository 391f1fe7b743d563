// Message headers checked before they leave: the header block is a list of
// "Name: value" lines ended by CR LF, so a name or value holding a line
// break would end its line early and be read as further headers.
#pragma once

#include <string_view>

#include "base/error.h"

namespace zorv::natsutil {

// A header field a message may carry: a name of printable characters other
// than ':' and a value without CR, LF or other control characters (tabs are
// fine). A refusal reads `Invalid Header "<name>": <why>`.
base::Status CheckHeaderField(std::string_view name, std::string_view value);

}  // namespace zorv::natsutil
