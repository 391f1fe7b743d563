// Moving a finished file into place over a regular file only.
#pragma once

#include <filesystem>

#include "base/error.h"
#include "platform/env.h"

namespace zorv::platform {

// Ok when nothing has that name, or a regular file has it (reached through
// links, as reading reaches it). Anything else, a folder, a named pipe, a
// device or a socket, is refused with the texts reading refuses it with:
// "path <path> is a directory", "path <path> is not a regular file" (kind
// kFailedPrecondition). Saves check the name before they begin.
base::Status CheckReplaceable(Env& env, const std::filesystem::path& path);

// Renames `from` to `to` in one step, replacing what `to` names only when
// CheckReplaceable accepts it; otherwise both stay as they are and its
// refusal is returned. Every save that writes a temporary file and renames
// it into place ends here.
base::Status RenameReplacingRegularFile(Env& env, const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace zorv::platform
