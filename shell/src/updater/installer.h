#pragma once

#include <string>

#include "base/error.h"

namespace zorv::updater {

// Puts a verified update in place. The update file is a gzip-compressed tar
// archive of program files (Zorv, zorv-backend) without folders or links. It
// is written to a temporary file in the program folder, unpacked into a
// temporary folder there, and each file is renamed over the old one, so a
// failure never leaves a half-written program file.
base::Status InstallUpdate(const std::string& archive_bytes, const std::string& program_dir);

}  // namespace zorv::updater
