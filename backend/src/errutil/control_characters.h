// Texts that become a path, a file name, a NATS subject or a name hold no
// control characters. A NUL would cut a path short where it reaches the
// operating system (the file "a\0b" is written as "a"), and a line break or
// another control byte turns a subject or a name into something else on the
// wire. Free texts (descriptions, message payloads, values, commands) are
// not checked.
#pragma once

#include <string_view>

#include "base/error.h"

namespace zorv::errutil {

// A validation error "<field> must not contain control characters" when a
// byte of text is a control character (base::HasControlCharacter).
base::Status CheckNoControlCharacters(std::string_view field, std::string_view text);

}  // namespace zorv::errutil
