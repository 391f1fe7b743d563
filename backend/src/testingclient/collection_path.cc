/*
 * Turns a caller's relative path into a real one that stays inside a collection folder.
 * CleanRelativePath judges the text alone; ResolveInside then follows links and compares the
 * result with the resolved root, because a path without ".." can still leave through a link.
 */
#include "testingclient/collection_path.h"

#include <string>

#include "base/ascii.h"
#include "platform/regular_file.h"

namespace zorv::testingclient {
namespace {

namespace fs = std::filesystem;

base::Error Refused(std::string_view relative, std::string_view why) {
  return base::Error("path " + base::Quote(relative) + " " + std::string(why), base::ErrorKind::kPermissionDenied);
}

// Compares whole elements: "/c/x" against "/c" gives "x", while "/cd" gives "../cd" and is outside
// despite the shared prefix.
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
  // Normalising comes before the ".." test, so "a/../b" passes as "b" while "a/../../b" becomes
  // "../b" and is refused.
  fs::path clean = given.lexically_normal();
  if (clean == ".") clean.clear();
  if (!clean.empty() && *clean.begin() == "..") return Refused(relative, "leads outside the collection folder");
  // "a/" normalises to "a/" with an empty last element; drop it.
  if (!clean.empty() && clean.filename().empty()) clean = clean.parent_path();
  return clean;
}

base::Result<fs::path> ResolveInside(platform::Env& env, const fs::path& root, std::string_view relative,
                                     FinalLink final_link) {
  auto clean = CleanRelativePath(relative);
  if (!clean.ok()) return clean.error();
  // The root is resolved too; otherwise a root reached through a link would make its own files
  // look outside.
  auto resolved_root = env.ResolveLinks(root);
  if (!resolved_root.ok()) {
    return base::Error("cannot resolve the collection folder " + base::Quote(root.string()) + ": " +
                       platform::CauseOf(resolved_root.error()));
  }
  const fs::path& real_root = *resolved_root;
  if (clean->empty()) return real_root;

  const fs::path joined = real_root / *clean;
  // With kKeepLink only the parent is followed and the last name is put back, so the result names
  // the link itself.
  auto followed = env.ResolveLinks(final_link == FinalLink::kKeepLink ? joined.parent_path() : joined);
  if (!followed.ok()) {
    return base::Error("cannot resolve " + base::Quote(relative) + ": " + platform::CauseOf(followed.error()));
  }
  const fs::path resolved = final_link == FinalLink::kKeepLink ? *followed / joined.filename() : *followed;
  if (resolved != real_root && !IsInside(resolved, real_root)) {
    return Refused(relative, "passes through a link that leads outside the collection folder");
  }
  return resolved;
}

fs::path FolderIdentity(platform::Env& env, const fs::path& folder) {
  auto resolved = env.ResolveLinks(folder);
  // If links cannot be resolved, the cleaned text serves as the identity.
  fs::path identity = resolved.ok() ? *resolved : folder.lexically_normal();
  // A missing folder keeps a trailing separator: "/a/b/" has an empty last element.
  if (identity.has_relative_path() && identity.filename().empty()) identity = identity.parent_path();
  return identity;
}

base::Result<std::string> ReadFileInside(platform::Env& env, const fs::path& root, std::string_view relative) {
  auto path = ResolveInside(env, root, relative);
  if (!path.ok()) return path.error();
  return platform::ReadRegularFile(*path, relative, kMaxReadFileBytes);
}

}  // namespace zorv::testingclient
