// UUID texts: making version-4 IDs and checking texts that claim to be UUIDs.
#pragma once

#include <string>
#include <string_view>

namespace zorv::activity {

// A random (version 4) UUID in its 36-character lower-case form.
std::string NewUuidV4();

// True for the accepted forms: 8-4-4-4-12 hexadecimal digits with hyphens
// (36 characters); the same between two enclosing characters (38, the
// enclosing ones not examined); "urn:uuid:" in any case followed by the
// 36-character form; or 32 hexadecimal digits. Digits in either case.
bool IsUuidText(std::string_view text);

}  // namespace zorv::activity
