// Where a downloaded object lands: object names come from the store and
// are never trusted as paths. The local file is the last element of the
// name, `/` and `\` both separating elements, so nothing is written
// outside the folder the user chose.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zorv::objectstore {

// The last element of an object name, refused (with a text naming the
// object) when it is empty, "." or "..", a drive form ("C:", "C:x"), or
// holds a NUL or another control character.
base::Result<std::string> LocalFileName(std::string_view object_name);

// folder / LocalFileName(object_name). The folder must be an absolute path.
base::Result<std::filesystem::path> DownloadPath(const std::filesystem::path& folder, std::string_view object_name);

}  // namespace zorv::objectstore
