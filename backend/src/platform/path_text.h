// The system reads a path as a C string, up to its first NUL byte: a path
// that holds one would be cut short there and the call would act on another
// file ("a\0b" opens "a"). Every call of this package that hands a path to
// the system refuses such a path first, so that no text from outside can
// name one file and reach another.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace zorv::platform {

// Fails with "path <quoted path> holds a NUL byte" (kInvalidArgument) when
// it does.
base::Status CheckNoNul(const std::filesystem::path& path);
// The same for an argument, a variable or any other text handed to the
// system as a C string: "<what> holds a NUL byte", without the text, which
// may be a secret.
base::Status CheckNoNul(std::string_view what, std::string_view text);

}  // namespace zorv::platform
