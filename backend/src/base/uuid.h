// UUID texts: making random (version 4) IDs and checking texts that claim to
// be UUIDs.
#pragma once

#include <string>
#include <string_view>

namespace zorv::base {

// A random (version 4) UUID in its 36-character lower-case form.
std::string NewUuidV4();

// True for 8-4-4-4-12 hexadecimal digits joined by hyphens (36 characters),
// digits in either case.
bool IsHyphenatedUuid(std::string_view text);

// True for any accepted form: the hyphenated one; the same between two
// enclosing characters (38, the enclosing ones not examined); "urn:uuid:" in
// any case followed by the hyphenated form; or 32 hexadecimal digits.
bool IsUuidText(std::string_view text);

}  // namespace zorv::base
