#include "testingclient/collection_path.h"

#include <string>
#include <system_error>

#include "base/ascii.h"
#include "platform/regular_file.h"

namespace zorv::testingclient {
namespace {

namespace fs = std::filesystem;

base::Error Refused(std::string_view relative, std::string_view why) {
  return base::Error("path " + base::Quote(relative) + " " + std::string(why), base::ErrorKind::kPermissionDenied);
}

bool IsInside(const fs::path& path, const fs::path& root) {
  const fs::path relative = path.lexically_relative(root);
  if (relative.empty()) return false;
  return *relative.begin() != "..";
}

}  // namespace

base::Result<fs::path> CleanRelativePath(std::string_view relative) {
  const fs::path given(relative);
  if (given.is_absolute() || given.has_root_directory() || given.has_root_name()) {
    return Refused(relative, "is absolute; paths must be relative to the collection folder");
  }
  fs::path clean = given.lexically_normal();
  if (clean == ".") clean.clear();
  if (!clean.empty() && *clean.begin() == "..") return Refused(relative, "leads outside the collection folder");
  // "a/" normalises to "a/" with an empty last element; drop it.
  if (!clean.empty() && clean.filename().empty()) clean = clean.parent_path();
  return clean;
}

base::Result<fs::path> ResolveInside(const fs::path& root, std::string_view relative, FinalLink final_link) {
  auto clean = CleanRelativePath(relative);
  if (!clean.ok()) return clean.error();
  std::error_code ec;
  const fs::path real_root = fs::weakly_canonical(root, ec);
  if (ec)
    return base::Error("cannot resolve the collection folder " + base::Quote(root.string()) + ": " + ec.message());
  if (clean->empty()) return real_root;

  const fs::path joined = real_root / *clean;
  fs::path resolved;
  if (final_link == FinalLink::kKeepLink) {
    resolved = fs::weakly_canonical(joined.parent_path(), ec) / joined.filename();
  } else {
    resolved = fs::weakly_canonical(joined, ec);
  }
  if (ec) return base::Error("cannot resolve " + base::Quote(relative) + ": " + ec.message());
  if (resolved != real_root && !IsInside(resolved, real_root)) {
    return Refused(relative, "passes through a link that leads outside the collection folder");
  }
  return resolved;
}

base::Result<std::string> ReadFileInside(const fs::path& root, std::string_view relative) {
  auto path = ResolveInside(root, relative);
  if (!path.ok()) return path.error();
  return platform::ReadRegularFile(*path, relative, kMaxReadFileBytes);
}

}  // namespace zorv::testingclient
