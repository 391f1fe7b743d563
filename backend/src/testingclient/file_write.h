// Writing the files of a collection so that a reader never sees half of
// one: the content goes to a temporary name in the same folder, is synced,
// and is renamed into place; a failed write leaves no partial file. The
// temporary name is written down in a registry while the file exists, so
// that one left by a killed process is removed at the next start.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "platform/env.h"
#include "platform/temp_files.h"

namespace zorv::testingclient {

// Creates or replaces path with data and the permission bits mode. Only a
// regular file is replaced, judged on what the rename into place replaces:
// a folder, a link, a named pipe or a device under that name, also one put
// there while the file is written, stays, and the write fails as
// platform::CheckReplaceable refuses it.
base::Status WriteFileReplacing(const std::filesystem::path& path, std::string_view data, mode_t mode,
                                platform::TempFileRegistry& temp_files, platform::Env& env);

// Creates path with data; fails with kind kFailedPrecondition when a file
// of that name exists, which then stays as it was.
base::Status WriteNewFile(const std::filesystem::path& path, std::string_view data, mode_t mode,
                          platform::TempFileRegistry& temp_files, platform::Env& env);

}  // namespace zorv::testingclient
