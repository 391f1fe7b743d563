// A folder chosen for upload becomes the regular files below it. Their
// object names are their paths relative to that folder, elements joined by
// "/". Nothing below the folder may lead out of it: a link whose target
// lies outside refuses the whole upload.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace zorv::objectstore {

struct FolderFile {
  std::filesystem::path file;  // what to read: the file, or the target of a link to it
  std::string object_name;     // e.g. "2024/march/a.jpg"
  uint64_t size = 0;
};

// Every regular file below folder, sorted by object name; an empty folder
// gives none. A link to a file inside is taken under the link's own name;
// a link to a folder inside is not followed, since that folder's files are
// taken anyway. Sockets, pipes and devices are not files to upload and are
// passed over. Fails for an unreadable folder, a broken link and a link
// that leads out.
base::Result<std::vector<FolderFile>> FilesOfFolder(const std::filesystem::path& folder);

}  // namespace zorv::objectstore
