// Files only the backend's user may read: created with mode 0600.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "platform/env.h"

namespace zorv::platform {

// Creates the file and writes data to it, synced to disk. Fails when the
// name is taken (another process may have won the race) and leaves no
// partial file behind.
base::Status CreatePrivateFile(const std::filesystem::path& file, std::string_view data);

// Creates the file or empties the one there, private either way (an existing
// file keeps its old mode on open).
base::Status ResetPrivateFile(const std::filesystem::path& file);

// Takes away the group and other permissions of a regular file that has any.
void MakeOwnerOnly(Env& env, const std::filesystem::path& file);

}  // namespace zorv::platform
