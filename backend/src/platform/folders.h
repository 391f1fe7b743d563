// Folders and names in the file system, as the backend's start-up and its
// secret key file need them.
#pragma once

#include <filesystem>

#include "base/error.h"

namespace zorv::platform {

// Creates the folder with its missing parents (mode 0755) when it does not
// exist; returns whether it did. Anything else found under that name, a
// plain file included, is left alone and counts as present.
base::Result<bool> CreateFolderIfMissing(const std::filesystem::path& folder);

enum class NamePresence { kPresent, kAbsent, kUnknown };

// Whether something has that name; a symbolic link counts itself, dangling
// or not. kUnknown when the file system does not say (no permission, I/O).
NamePresence LookUpName(const std::filesystem::path& path);

}  // namespace zorv::platform
