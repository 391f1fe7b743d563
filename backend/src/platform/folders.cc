/*
 * Creates missing folders one path part at a time and tells whether a name is taken, refusing a
 * path with a NUL byte before any system call.
 */
#include "platform/folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/path_text.h"

namespace zorv::platform {
namespace {

base::Status MakeFolders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    // "/a/b/" splits into "/", "a", "b" and an empty part; the first and last need no mkdir.
    if (part.empty() || part == "/") continue;
    // EEXIST is expected for parents already there, and for a folder another process makes at the
    // same moment.
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
      return base::Error("mkdir " + partial.string() + ": " + std::strerror(errno));
    }
  }
  return base::Ok();
}

}  // namespace

base::Result<bool> CreateFolderIfMissing(const std::filesystem::path& folder) {
  if (base::Status checked = CheckNoNul(folder); !checked.ok()) return checked.error();
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0 || errno != ENOENT) return false;
  if (base::Status status = MakeFolders(folder); !status.ok()) return status.error();
  return true;
}

NamePresence LookUpName(const std::filesystem::path& path) {
  if (!CheckNoNul(path).ok()) return NamePresence::kUnknown;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return NamePresence::kPresent;
  return errno == ENOENT ? NamePresence::kAbsent : NamePresence::kUnknown;
}

}  // namespace zorv::platform
