#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zorv::shell_platform {

// Creates a file (mode 0600) named `prefix` and six random characters in
// the folder and writes data into it; returns its path. A file that could
// not be written whole is removed.
base::Result<std::string> CreateUniqueFile(const std::string& folder, const std::string& prefix,
                                           std::string_view data);

// Creates a folder (mode 0700) named `prefix` and six random characters
// inside the folder; returns its path.
base::Result<std::string> CreateUniqueFolder(const std::string& folder, const std::string& prefix);

}  // namespace zorv::shell_platform
