/*
 * Joins local files to the store's streaming Put and Get through callbacks, so the file code here
 * holds one piece of data at a time and not the whole object.
 */
#include "objectstore/file_transfer.h"

#include <cstring>

#include "objectstore/download_file.h"
#include "objectstore/download_path.h"
#include "platform/regular_file.h"

namespace zorv::objectstore {

// "/home/u/report.txt" gives "report.txt"; a path ending in a separator gives an empty name.
std::string ObjectNameForFile(const std::filesystem::path& file) { return file.filename().string(); }

base::Result<ObjectInfo> UploadFile(const ObjectStore& store, const std::filesystem::path& file,
                                    const std::string& object_name, const TransferOptions& options) {
  // Only a regular file is sent: a pipe or device could block or never end.
  auto input = platform::RegularFile::Open(file, file.string());
  if (!input.ok()) return input.error();
  auto read = [&](char* buffer, size_t size) {
    auto bytes = input->Read(size);
    // A failed read reports zero bytes together with its error, which tells it from a read that
    // merely found no bytes.
    if (!bytes.ok()) return activity::IoResult{0, bytes.error()};
    std::memcpy(buffer, bytes->data(), bytes->size());
    return activity::IoResult{bytes->size(), base::Ok()};
  };
  ObjectMeta meta;
  meta.name = object_name;
  return store.Put(meta, read, options);
}

base::Result<std::filesystem::path> DownloadToFolder(platform::Env& env, const ObjectStore& store,
                                                     const std::string& object_name,
                                                     const std::filesystem::path& folder, bool overwrite,
                                                     platform::TempFileRegistry& temp_files,
                                                     const TransferOptions& options) {
  // The name is checked before anything is created. For a link this is the link's own name, not
  // its target's.
  auto path = DownloadPath(folder, object_name);
  if (!path.ok()) return path.error();
  auto file = DownloadFile::Create(env, *path, overwrite, temp_files);
  if (!file.ok()) return file.error();
  auto got = store.Get(
      object_name, [&](std::string_view data) { return (*file)->Write(data); }, options);
  if (!got.ok()) return got.error();  // the temporary file goes with `file`
  // Must follow a successful Get: the digest is compared only after the last write, so an earlier
  // commit could put damaged bytes under the final name.
  if (base::Status status = (*file)->Commit(); !status.ok()) return status.error();
  return *path;
}

}  // namespace zorv::objectstore
