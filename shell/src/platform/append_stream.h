#pragma once

#include <cstdio>
#include <filesystem>

#include "base/error.h"

namespace zorv::shell_platform {

// Opens `path` for appending, created when missing and closed across exec;
// the caller closes the stream.
base::Result<std::FILE*> OpenAppendStream(const std::filesystem::path& path);

}  // namespace zorv::shell_platform
