// The titles and messages object transfers show in their activities.
#pragma once

#include <cstddef>
#include <string>

namespace zorv::objectstore {

// "Upload of 3 files to bucket B" ("1 file")
std::string UploadTitle(size_t files, const std::string& bucket);
// "Uploading (1/3) name..."
std::string UploadSubtitle(size_t position, size_t files, const std::string& object_name);
// "Uploaded 3 files to bucket B"
std::string UploadDoneMessage(size_t files, const std::string& bucket);
// "Download 2 objects from bucket B" ("1 object")
std::string DownloadTitle(size_t objects, const std::string& bucket);
// "Downloading (1/2) name..."
std::string DownloadSubtitle(size_t position, size_t objects, const std::string& object_name);
inline constexpr char kDownloadDoneMessage[] = "Download completed";
// "conflicting objects: 2"
std::string ConflictText(size_t affected_items);

}  // namespace zorv::objectstore
