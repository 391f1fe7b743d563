// Where one stream's backup goes: a folder named after the stream directly
// inside the folder the user chose. Stream names come from the server and
// are not trusted as paths.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "platform/env.h"

namespace zorv::backup {

// Refuses a name that is not one clean path component: empty, "." or "..",
// holding "/", "\" or a control character.
base::Status CheckFolderName(std::string_view stream_name);

// destination / stream_name, created when missing. Fails when the name is
// not clean or the place is taken by anything but a real folder (a link
// that leads elsewhere included).
base::Result<std::filesystem::path> StreamFolder(platform::Env& env, const std::filesystem::path& destination,
                                                 std::string_view stream_name);

}  // namespace zorv::backup
