#include "platform/rename_file.h"

#include "base/ascii.h"

namespace zorv::platform {
namespace {

namespace fs = std::filesystem;

// Someone who keeps putting something under the name while it is being
// taken is answered after this many tries.
constexpr int kAttempts = 8;

base::Error Refused(const fs::path& named, std::string_view what) {
  return base::Error("path " + base::Quote(named.string()) + std::string(what), base::ErrorKind::kFailedPrecondition);
}

// Whether the entry at `at` may be replaced; refusals name it `named`.
base::Status Judge(Env& env, const fs::path& at, const fs::path& named, Replaceable replaceable) {
  auto info = replaceable == Replaceable::kThroughLinks ? env.Stat(at) : env.LinkStat(at);
  if (!info.ok()) {
    // A name nothing has (through links: a dangling link too) is free to take.
    if (info.error().kind() == base::ErrorKind::kNotFound) return base::Ok();
    return info.error();
  }
  switch (info->type) {
    case FileType::kRegular:
      return base::Ok();
    case FileType::kDirectory:
      return Refused(named, " is a directory");
    case FileType::kSymlink:
      return Refused(named, " is a link, not a regular file");
    case FileType::kOther:
      break;
  }
  return Refused(named, " is not a regular file");
}

// After the exchange `from` holds what `to` held: it goes when it may be
// replaced, else it is put back.
base::Status KeepOrUndo(Env& env, const fs::path& from, const fs::path& to, Replaceable replaceable) {
  base::Status judged = Judge(env, from, to, replaceable);
  if (!judged.ok()) {
    if (base::Status undone = env.Exchange(from, to); !undone.ok()) {
      return base::Error(judged.error().message() + "; what it named could not be put back and is now at " +
                             base::Quote(from.string()) + ": " + CauseOf(undone.error()),
                         base::ErrorKind::kDataLoss);
    }
    return judged;
  }
  if (base::Status removed = env.Remove(from); !removed.ok()) {
    return base::Error("cannot remove the file replaced at " + base::Quote(to.string()) + ": " +
                       CauseOf(removed.error()));
  }
  return base::Ok();
}

}  // namespace

base::Status CheckReplaceable(Env& env, const fs::path& path, Replaceable replaceable) {
  return Judge(env, path, path, replaceable);
}

base::Status RenameReplacingRegularFile(Env& env, const fs::path& from, const fs::path& to, Replaceable replaceable) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    base::Status exchanged = env.Exchange(from, to);
    if (exchanged.ok()) return KeepOrUndo(env, from, to, replaceable);
    if (exchanged.error().kind() == base::ErrorKind::kUnavailable) {
      if (base::Status judged = Judge(env, to, to, replaceable); !judged.ok()) return judged;
      return env.Rename(from, to);
    }
    if (exchanged.error().kind() != base::ErrorKind::kNotFound) return exchanged;
    // Nothing has the name: take it, unless something took it meanwhile,
    // which is then judged like the rest.
    base::Status renamed = env.RenameWithoutReplacing(from, to);
    if (renamed.ok() || renamed.error().kind() != base::ErrorKind::kFailedPrecondition) return renamed;
  }
  return base::Error("path " + base::Quote(to.string()) + " kept changing while a file was being put there",
                     base::ErrorKind::kFailedPrecondition);
}

}  // namespace zorv::platform
