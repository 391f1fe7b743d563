#include "platform/rename_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "base/ascii.h"
#include "platform/path_text.h"

namespace zorv::platform {
namespace {

base::Error RenameError(const std::filesystem::path& to, int error) {
  if (error == EEXIST) {
    return base::Error(base::Quote(to.string()) + " already exists", base::ErrorKind::kFailedPrecondition);
  }
  return base::Error("cannot move the file to " + base::Quote(to.string()) + ": " + strerror(error));
}

}  // namespace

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

base::Status RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (base::Status checked = CheckNoNul(from); !checked.ok()) return checked;
  if (base::Status checked = CheckNoNul(to); !checked.ok()) return checked;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return base::Ok();
  if (errno != EINVAL && errno != ENOSYS) return RenameError(to, errno);
  // File systems without that rename flag: a hard link also refuses an
  // existing name.
  if (link(from.c_str(), to.c_str()) != 0) return RenameError(to, errno);
  unlink(from.c_str());
  return base::Ok();
}

}  // namespace zorv::platform
