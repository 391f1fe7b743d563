#include "platform/folder_swap.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/uuid.h"

namespace zorv::platform {
namespace {

namespace fs = std::filesystem;

// A short name of a fixed form: the target's own name may already be as
// long as the file system allows.
fs::path StagingPath(const fs::path& target) { return target.parent_path() / (".zorv-staging-" + base::NewUuidV4()); }

base::Error NotAFolder(const fs::path& target) {
  return base::Error(base::Quote(target.string()) + " exists and is not a folder",
                     base::ErrorKind::kFailedPrecondition);
}

bool IsRealFolder(Env& env, const fs::path& path) {
  auto info = env.LinkStat(path);
  return info.ok() && info->type == FileType::kDirectory;
}

bool IsOwnFile(Env& env, const StagedFolder& staged, const std::string& name) {
  if (std::find(staged.files.begin(), staged.files.end(), name) == staged.files.end()) return false;
  auto info = env.LinkStat(staged.staging / name);
  return info.ok() && info->type == FileType::kRegular;
}

// Removes the staging folder's own files, moves every other entry into the
// target, then removes the folder. An entry that can be neither stays, and
// so does the folder; the first such failure is answered. An entry or a
// folder that is gone already is no failure.
base::Status Empty(Env& env, const StagedFolder& staged) {
  auto names = env.ListDirectory(staged.staging);
  if (!names.ok()) return names.error().Is(base::ErrorKind::kNotFound) ? base::Ok() : names.status();
  const bool target_is_folder = IsRealFolder(env, staged.target);
  base::Status first_failure = base::Ok();
  for (const std::string& name : *names) {
    const fs::path entry = staged.staging / name;
    base::Status done = base::Ok();
    if (IsOwnFile(env, staged, name)) {
      if (base::Status removed = env.Remove(entry); !removed.ok() && !removed.error().Is(base::ErrorKind::kNotFound)) {
        done = base::Error("cannot remove " + base::Quote(entry.string()) + ": " + CauseOf(removed.error()));
      }
    } else if (base::Status moved = target_is_folder ? env.RenameWithoutReplacing(entry, staged.target / name)
                                                     : NotAFolder(staged.target);
               !moved.ok() && !moved.error().Is(base::ErrorKind::kNotFound)) {
      done = base::Error("cannot move " + base::Quote(entry.string()) + " into " +
                         base::Quote(staged.target.string()) + ": " + CauseOf(moved.error()));
    }
    if (first_failure.ok()) first_failure = done;
  }
  if (!first_failure.ok()) return first_failure;
  if (base::Status removed = env.RemoveEmptyDirectory(staged.staging);
      !removed.ok() && !removed.error().Is(base::ErrorKind::kNotFound)) {
    return base::Error("cannot remove the folder " + base::Quote(staged.staging.string()) + ": " +
                       CauseOf(removed.error()));
  }
  return base::Ok();
}

// For a file system that cannot exchange names: the target moves aside
// (written down first, so that the next start can put it back), then the
// staging folder takes its name. A plain rename moves a folder only onto a
// missing name or an empty folder, so nothing that appears meanwhile is
// replaced but an empty folder.
base::Result<StagedFolder> MoveAsideAndIn(Env& env, const StagedFolder& staged, TempFileRegistry& registry) {
  if (auto info = env.LinkStat(staged.target); info.ok() && info->type != FileType::kDirectory) {
    return NotAFolder(staged.target);
  }
  StagedFolder aside{StagingPath(staged.target), staged.target, staged.files, /*moved_aside=*/true};
  if (base::Status noted = registry.NoteFolder(aside); !noted.ok()) {
    return base::Error::Wrap("cannot write down the folder " + base::Quote(aside.staging.string()), noted.error());
  }
  base::Status moved = env.Rename(staged.target, aside.staging);
  if (!moved.ok()) registry.ForgetFolder(aside.staging);
  if (!moved.ok() && !moved.error().Is(base::ErrorKind::kNotFound)) return moved.error();
  base::Status placed = env.Rename(staged.staging, staged.target);
  if (!moved.ok()) {
    // There was no target to move aside.
    if (!placed.ok()) return placed.error();
    return staged;
  }
  if (placed.ok()) return aside;
  if (base::Status back = env.Rename(aside.staging, staged.target); !back.ok()) {
    return base::Error("cannot put " + base::Quote(staged.staging.string()) + " in the place of " +
                           base::Quote(staged.target.string()) + ": " + CauseOf(placed.error()) +
                           "; what it held could not be put back and is at " + base::Quote(aside.staging.string()) +
                           ": " + CauseOf(back.error()),
                       base::ErrorKind::kDataLoss);
  }
  registry.ForgetFolder(aside.staging);
  return placed.error();
}

}  // namespace

base::Result<StagedFolder> StageFolder(Env& env, const fs::path& target, std::vector<std::string> files,
                                       TempFileRegistry& registry) {
  StagedFolder staged{StagingPath(target), target, std::move(files)};
  if (base::Status noted = registry.NoteFolder(staged); !noted.ok()) {
    return base::Error::Wrap("cannot write down the folder " + base::Quote(staged.staging.string()), noted.error());
  }
  if (base::Status made = env.CreateDirectories(staged.staging); !made.ok()) {
    registry.ForgetFolder(staged.staging);
    return base::Error("cannot create the folder " + base::Quote(staged.staging.string()) + ": " +
                       CauseOf(made.error()));
  }
  if (auto info = env.LinkStat(target); info.ok() && info->type == FileType::kDirectory) {
    // The bits are the target's when the folder takes its place; a folder
    // that keeps the default ones is no reason to fail.
    env.SetPermissions(staged.staging, info->permissions).IgnoreError();
  }
  return staged;
}

base::Result<StagedFolder> SwapIn(Env& env, const StagedFolder& staged, TempFileRegistry& registry) {
  base::Status exchanged = env.Exchange(staged.staging, staged.target);
  if (exchanged.ok()) {
    // The staging name now holds what the target held.
    if (IsRealFolder(env, staged.staging)) return staged;
    if (base::Status undone = env.Exchange(staged.staging, staged.target); !undone.ok()) {
      return base::Error(NotAFolder(staged.target).message() + "; it could not be put back and is now at " +
                             base::Quote(staged.staging.string()) + ": " + CauseOf(undone.error()),
                         base::ErrorKind::kDataLoss);
    }
    return NotAFolder(staged.target);
  }
  if (exchanged.error().kind() == base::ErrorKind::kUnavailable) return MoveAsideAndIn(env, staged, registry);
  if (exchanged.error().kind() != base::ErrorKind::kNotFound) return exchanged.error();
  // No target: the staging folder takes the name, and so replaces nothing
  // but an empty folder that appeared meanwhile.
  if (base::Status renamed = env.Rename(staged.staging, staged.target); !renamed.ok()) return renamed.error();
  return staged;
}

base::Status RemoveStagingFolder(Env& env, const StagedFolder& staged, TempFileRegistry& registry) {
  if (base::Status emptied = Empty(env, staged); !emptied.ok()) return emptied;
  registry.ForgetFolder(staged.staging);
  return base::Ok();
}

base::Status FinishLeftoverFolder(Env& env, const StagedFolder& staged) {
  if (staged.moved_aside) {
    auto target = env.LinkStat(staged.target);
    if (!target.ok() && target.error().Is(base::ErrorKind::kNotFound)) {
      base::Status back = env.Rename(staged.staging, staged.target);
      return back.ok() || back.error().Is(base::ErrorKind::kNotFound) ? base::Ok() : back;
    }
  }
  return Empty(env, staged);
}

}  // namespace zorv::platform
