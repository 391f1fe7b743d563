// Stream and consumer names become tokens of $JS.API subjects, so a name
// that holds a subject separator or wildcard would address something else.
// They are checked before any request is sent.
#pragma once

#include <string_view>

#include "base/error.h"

namespace zorv::stream {

// Fails with "<name quoted> is not a valid stream name" when the name is
// empty or holds '>', '*', '.', white space, a control character, '/' or
// '\', and with the too-long error of natsutil::CheckNamesFit when the
// subjects it goes into would not fit the server's protocol line.
base::Status CheckStreamName(std::string_view name);
// The same rules, "<name quoted> is not a valid consumer name", the length
// counted together with its stream's name.
base::Status CheckConsumerName(std::string_view stream, std::string_view name);

}  // namespace zorv::stream
