// Moving a finished file into place without replacing what is there.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace zorv::platform {

// Renames `from` to `to` in one step, failing with kind kFailedPrecondition
// when `to` exists (also when it appeared a moment ago). Both must be in the
// same file system.
base::Status RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace zorv::platform
