// The checks a transfer makes before it starts: which files or objects it
// would overwrite, and how many bytes it will move. Nothing is written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "objectstore/client.h"

namespace zorv::objectstore {

// Something a transfer would replace: for an upload an existing object and
// the file that would replace it, for a download the object and the
// existing local path it would be written to.
struct AffectedItem {
  std::string object_name;
  std::string abs_path;
};

struct UploadItem {
  std::filesystem::path file;
  std::string object_name;  // the file's last path element, or its path below a chosen folder
  uint64_t size = 0;
};

struct UploadPlan {
  std::vector<UploadItem> items;  // in the order of the paths
  std::vector<AffectedItem> affected;
  uint64_t total_size = 0;
};

// Looks at every file, and at every file below a folder (upload_folder.h),
// and at the object of its name. Fails with
// `failed to open file for upload verification "<path>": ...` for a file
// that cannot be read and `failed to check if object "<name>" exists: ...`
// when the store does not answer.
base::Result<UploadPlan> PlanUpload(const ObjectStore& store, const std::vector<std::string>& paths);

struct DownloadItem {
  std::string object_name;
  std::filesystem::path local_path;
  uint64_t size = 0;
};

struct DownloadPlan {
  std::vector<DownloadItem> items;  // in the order of the names
  std::vector<AffectedItem> affected;
  uint64_t total_size = 0;
};

// Maps every object to its local path (download_path.h) and finds the paths
// already taken. When some are taken and the caller has not confirmed,
// answers at once with them and without sizes; otherwise asks the store
// for every object's size. Fails with "invalid download settings" for no
// objects or no folder, and with `failed to get object info for "<name>":
// ...` for an object the store cannot describe.
base::Result<DownloadPlan> PlanDownload(const ObjectStore& store, const std::vector<std::string>& object_names,
                                        const std::string& folder, bool confirmed);

}  // namespace zorv::objectstore
