// Paths inside a collection folder. Every path that comes from outside
// (the API's relative paths, payload files named by manifests) resolves
// inside its folder: absolute paths, ".." that climbs out and links that
// lead out are refused with an error that says which.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "platform/env.h"

namespace zorv::testingclient {

enum class FinalLink {
  kFollow,    // a link as the last element is resolved and must stay inside
  kKeepLink,  // the last element is taken as itself (for a status without following)
};

// The real path of `relative` under `root` once every link on the way is
// resolved. "", "." and paths that come back to the folder give the folder
// itself. Errors are of kind kPermissionDenied.
base::Result<std::filesystem::path> ResolveInside(platform::Env& env, const std::filesystem::path& root,
                                                  std::string_view relative, FinalLink final_link = FinalLink::kFollow);

// The relative path cleaned lexically ("a/./b/../c" → "a/c"), "" for the
// folder itself. Refuses absolute paths and paths that climb out.
base::Result<std::filesystem::path> CleanRelativePath(std::string_view relative);

// The folder as the file system sees it: every link, ".", ".." and repeated
// or trailing separator resolved, so that every way of writing one folder
// gives the same path. A folder that cannot be resolved is cleaned
// lexically.
std::filesystem::path FolderIdentity(platform::Env& env, const std::filesystem::path& folder);

// Files read whole are held in memory; larger ones are refused.
inline constexpr uintmax_t kMaxReadFileBytes = 64ull * 1024 * 1024;

// The whole content of the regular file at `relative` under `root`
// (resolved as ResolveInside does); folders, pipes, devices and files
// larger than kMaxReadFileBytes are refused.
base::Result<std::string> ReadFileInside(platform::Env& env, const std::filesystem::path& root,
                                         std::string_view relative);

}  // namespace zorv::testingclient
