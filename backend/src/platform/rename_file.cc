#include "platform/rename_file.h"

#include "base/ascii.h"

namespace zorv::platform {

base::Status CheckReplaceable(Env& env, const std::filesystem::path& path) {
  auto info = env.Stat(path);
  if (!info.ok()) {
    // A name nothing has (a dangling link included) is free to take.
    if (info.error().kind() == base::ErrorKind::kNotFound) return base::Ok();
    return info.error();
  }
  if (info->type == FileType::kRegular) return base::Ok();
  const std::string what = info->type == FileType::kDirectory ? " is a directory" : " is not a regular file";
  return base::Error("path " + base::Quote(path.string()) + what, base::ErrorKind::kFailedPrecondition);
}

base::Status RenameReplacingRegularFile(Env& env, const std::filesystem::path& from, const std::filesystem::path& to) {
  if (base::Status replaceable = CheckReplaceable(env, to); !replaceable.ok()) return replaceable;
  return env.Rename(from, to);
}

}  // namespace zorv::platform
