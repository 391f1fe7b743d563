// Moving a finished file into place without replacing what is there.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace zorv::platform {

inline constexpr char kNameTakenKind[] = "name_taken";

// Renames `from` to `to` in one step, failing with kNameTakenKind when `to`
// exists (also when it appeared a moment ago). Both must be in the same
// file system.
base::Status RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace zorv::platform
