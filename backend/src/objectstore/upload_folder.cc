/*
 * Walks a folder tree and lists which files to read and the name for each. FilesOfFolder makes the
 * root canonical first, since both the names and the containment test are computed against it.
 * Links go through LinkedFile, which fails, skips or yields the target. The first error ends the
 * walk and drops what was gathered.
 */
#include "objectstore/upload_folder.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "base/ascii.h"

namespace zorv::objectstore {
namespace {

namespace fs = std::filesystem;

// Both paths canonical.
bool IsInside(const fs::path& path, const fs::path& root) {
  // Compares whole path elements, not characters: with root /data/up, the path /data/upper/a
  // differs at "upper" and is outside. The root itself counts as inside.
  auto [root_end, _] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return root_end == root.end();
}

base::Error CannotRead(const fs::path& path, const std::error_code& ec) {
  return base::Error("cannot read " + base::Quote(path.string()) + ": " + ec.message());
}

// The file a link below root stands for, or nothing for a link to a folder
// (or another non-file) inside root.
base::Result<std::optional<fs::path>> LinkedFile(const fs::path& link, const fs::path& root,
                                                 const fs::path& folder) {
  std::error_code ec;
  fs::path target = fs::canonical(link, ec);
  if (ec) return base::Error("the link " + base::Quote(link.string()) + " cannot be followed: " + ec.message());
  if (!IsInside(target, root)) {
    return base::Error("the link " + base::Quote(link.string()) + " leads out of the folder " +
                       base::Quote(folder.string()));
  }
  if (!fs::is_regular_file(target, ec)) return std::optional<fs::path>();
  return std::optional<fs::path>(target);
}

}  // namespace

base::Result<std::vector<FolderFile>> FilesOfFolder(const fs::path& folder) {
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return CannotRead(folder, ec);
  std::vector<FolderFile> files;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return CannotRead(folder, ec);
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return CannotRead(it->path(), ec);
    const fs::directory_entry& entry = *it;
    // Looks at the entry itself. Following it here would make a link look like its target and
    // bypass the containment test.
    fs::file_status own = entry.symlink_status(ec);
    if (ec) return CannotRead(entry.path(), ec);
    fs::path file = entry.path();
    if (fs::is_symlink(own)) {
      auto linked = LinkedFile(entry.path(), root, folder);
      if (!linked.ok()) return linked.error();
      if (!linked->has_value()) continue;
      file = **linked;
    } else if (!fs::is_regular_file(own)) {
      continue;  // folders are walked into; sockets, pipes and devices are no files
    }
    uint64_t size = fs::file_size(file, ec);
    if (ec) return CannotRead(entry.path(), ec);
    // The name comes from the entry, not from file: with root /srv/in, a link b/x to a/y reads
    // /srv/in/a/y but is named "b/x".
    files.push_back({file, entry.path().lexically_relative(root).generic_string(), size});
  }
  // A failed increment leaves the end iterator, so the loop simply stops. Without this check a
  // partial list would pass as complete.
  if (ec) return CannotRead(folder, ec);
  std::sort(files.begin(), files.end(),
            [](const FolderFile& a, const FolderFile& b) { return a.object_name < b.object_name; });
  return files;
}

}  // namespace zorv::objectstore
