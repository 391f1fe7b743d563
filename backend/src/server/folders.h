#pragma once

#include <filesystem>

#include "base/error.h"

namespace zorv::server {

// Creates the folder with its missing parents (mode 0755) when it does not
// exist; returns whether it did. Anything else found under that name, a
// plain file included, is left alone and counts as present.
base::Result<bool> CreateFolderIfMissing(const std::filesystem::path& folder);

}  // namespace zorv::server
