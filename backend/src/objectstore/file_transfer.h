// One file into a store and one object into a folder: the steps the
// transfer activities repeat per item. Progress and cancellation come
// through TransferOptions.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"
#include "objectstore/client.h"
#include "platform/env.h"
#include "platform/temp_files.h"

namespace zorv::objectstore {

// The object name of an uploaded file: the last element of its path.
std::string ObjectNameForFile(const std::filesystem::path& file);

// Puts the file's bytes under object_name, read as the put goes.
base::Result<ObjectInfo> UploadFile(const ObjectStore& store, const std::filesystem::path& file,
                                    const std::string& object_name, const TransferOptions& options = {});

// Gets the object into folder / LocalFileName(object_name). The bytes land
// in a temporary file that is renamed into place only once their digest
// matched; every failure (a refused name, an existing file without
// overwrite, a damaged object, cancellation) leaves nothing under the
// final name and no temporary file. The temporary file is written down in
// temp_files while it exists. Returns the final path.
base::Result<std::filesystem::path> DownloadToFolder(platform::Env& env, const ObjectStore& store,
                                                     const std::string& object_name,
                                                     const std::filesystem::path& folder, bool overwrite,
                                                     platform::TempFileRegistry& temp_files,
                                                     const TransferOptions& options = {});

}  // namespace zorv::objectstore
