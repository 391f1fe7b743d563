// The failure of a system call on a file or a folder, as this package
// reports it.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace zorv::platform {

// "<what> <path>: <the system's text for error>"; kNotFound when the path or
// a folder on it does not exist (ENOENT, ENOTDIR), kInternal otherwise.
base::Error SystemError(std::string_view what, const std::filesystem::path& path, int error);

}  // namespace zorv::platform
