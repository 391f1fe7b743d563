#include "objectstore/file_transfer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/ascii.h"
#include "objectstore/download_file.h"
#include "objectstore/download_path.h"

namespace zorv::objectstore {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string ObjectNameForFile(const std::filesystem::path& file) { return file.filename().string(); }

base::Result<ObjectInfo> UploadFile(const ObjectStore& store, const std::filesystem::path& file,
                                    const std::string& object_name, const TransferOptions& options) {
  std::unique_ptr<std::FILE, FileCloser> input(std::fopen(file.c_str(), "rb"));
  if (!input) return base::Error("cannot open " + base::Quote(file.string()) + ": " + std::strerror(errno));
  auto read = [&](char* buffer, size_t size) {
    size_t n = std::fread(buffer, 1, size, input.get());
    if (n < size && std::ferror(input.get())) {
      return activity::IoResult{n,
                                base::Error("cannot read " + base::Quote(file.string()) + ": " + std::strerror(errno))};
    }
    return activity::IoResult{n, base::Ok()};
  };
  ObjectMeta meta;
  meta.name = object_name;
  return store.Put(meta, read, options);
}

base::Result<std::filesystem::path> DownloadToFolder(const ObjectStore& store, const std::string& object_name,
                                                     const std::filesystem::path& folder, bool overwrite,
                                                     const TransferOptions& options) {
  auto path = DownloadPath(folder, object_name);
  if (!path.ok()) return path.error();
  auto file = DownloadFile::Create(*path, overwrite);
  if (!file.ok()) return file.error();
  auto got = store.Get(
      object_name, [&](std::string_view data) { return (*file)->Write(data); }, options);
  if (!got.ok()) return got.error();  // the temporary file goes with `file`
  if (base::Status status = (*file)->Commit(); !status.ok()) return status.error();
  return *path;
}

}  // namespace zorv::objectstore
