/*
 * Creates a folder path one component at a time, after a stat has shown that the name does not
 * exist.
 */
#include "server/folders.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstring>

namespace zorv::server {
namespace {

base::Status MakeFolders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    // The root needs no mkdir, and a trailing slash yields an empty last component.
    if (part.empty() || part == "/") continue;
    // EEXIST is expected for parents already there.
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
      return base::Error("mkdir " + partial.string() + ": " + std::strerror(errno));
    }
  }
  return base::Ok();
}

}  // namespace

base::Result<bool> CreateFolderIfMissing(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0 || errno != ENOENT) return false;
  if (auto status = MakeFolders(folder)) return *status;
  return true;
}

}  // namespace zorv::server
