/*
 * Writes a file by way of a temporary one beside it. WriteTemporary records the name, creates the
 * file, fills, syncs and closes it; the two public functions then differ in the rename, which
 * either replaces a regular file or refuses an existing name. The registry entry has to outlive
 * the temporary file: it is made before the file and struck off only when the name is gone or must
 * no longer be cleaned up.
 */
#include "testingclient/file_write.h"

#include <string>

#include "platform/rename_file.h"

namespace zorv::testingclient {
namespace {

namespace fs = std::filesystem;

base::Error FileError(const std::string& what, const fs::path& path, const base::Error& error) {
  return base::Error(what + " " + path.string() + ": " + platform::CauseOf(error), error.kind());
}

// Removes the temporary file of a failed write, and strikes it off once it
// is gone.
void Discard(platform::Env& env, platform::TempFileRegistry& temp_files, const fs::path& temp) {
  base::Status removed = env.Remove(temp);
  // If the removal fails for another reason, the entry stays, so that the file can still be
  // cleaned up later.
  if (removed.ok() || removed.error().Is(base::ErrorKind::kNotFound)) temp_files.Forget(temp);
}

// Writes data to a fresh temporary file beside path and returns its name.
base::Result<fs::path> WriteTemporary(platform::Env& env, platform::TempFileRegistry& temp_files, const fs::path& path,
                                      std::string_view data, mode_t mode) {
  const fs::path temp = platform::ReplacementTempPath(path);
  // Noted before the file exists: a process killed right after creating it would otherwise leave a
  // file nobody knows of.
  if (base::Status noted = temp_files.Note(temp); !noted.ok()) {
    return base::Error::Wrap("cannot write down the temporary file " + temp.string(), noted.error());
  }
  // Keeps the permission bits with setuid, setgid and sticky, and drops the file type: 0100644
  // becomes 0644.
  const auto perms = static_cast<fs::perms>(mode & 07777);
  auto file = env.OpenWritable(temp, platform::OpenMode::kCreateNew, perms);
  if (!file.ok()) {
    // Only the entry is dropped. Nothing was created here, and a file already under that name
    // belongs to someone else.
    temp_files.Forget(temp);
    return FileError("cannot create", temp, file.error());
  }
  auto fail = [&](const std::string& what, const base::Error& error) {
    (void)(*file)->Close();
    Discard(env, temp_files, temp);
    return FileError(what, temp, error);
  };
  if (base::Status written = (*file)->Append(data); !written.ok()) return fail("cannot write", written.error());
  // The mode given to open is reduced by the umask; the caller's mode counts.
  if (base::Status set = env.SetPermissions(temp, perms); !set.ok()) return fail("cannot sync", set.error());
  // Synced before the rename, so that the final name does not come to point at content that is not
  // yet on disk.
  if (base::Status synced = (*file)->Sync(); !synced.ok()) return fail("cannot sync", synced.error());
  // Does not go through fail, which would close the file a second time.
  if (base::Status closed = (*file)->Close(); !closed.ok()) {
    Discard(env, temp_files, temp);
    return FileError("cannot close", temp, closed.error());
  }
  return temp;
}

}  // namespace

base::Status WriteFileReplacing(const fs::path& path, std::string_view data, mode_t mode,
                                platform::TempFileRegistry& temp_files, platform::Env& env) {
  constexpr auto kReplaceable = platform::Replaceable::kRegularFileOnly;
  // Refuses early, before anything is written. The rename is given the same rule, since the path
  // may change in the meantime.
  if (base::Status replaceable = platform::CheckReplaceable(env, path, kReplaceable); !replaceable.ok()) {
    return replaceable;
  }
  auto temp = WriteTemporary(env, temp_files, path, data, mode);
  if (!temp.ok()) return temp.error();
  if (base::Status renamed = platform::RenameReplacingRegularFile(env, *temp, path, kReplaceable); !renamed.ok()) {
    if (renamed.error().kind() == base::ErrorKind::kDataLoss) {
      // The temporary name holds what the user had under the final name.
      temp_files.Forget(*temp);
      return renamed;
    }
    Discard(env, temp_files, *temp);
    if (renamed.error().kind() == base::ErrorKind::kFailedPrecondition) return renamed;
    return FileError("cannot rename into", path, renamed.error());
  }
  temp_files.Forget(*temp);
  return base::Ok();
}

base::Status WriteNewFile(const fs::path& path, std::string_view data, mode_t mode,
                          platform::TempFileRegistry& temp_files, platform::Env& env) {
  // LinkStat does not follow links, so a link whose target is missing also counts as an existing
  // name.
  if (env.LinkStat(path).ok()) {
    return base::Error("file " + path.string() + " already exists", base::ErrorKind::kFailedPrecondition);
  }
  auto temp = WriteTemporary(env, temp_files, path, data, mode);
  if (!temp.ok()) return temp.error();
  // This step decides: a file that appears after the check above makes the rename fail, and the
  // caller gets the same message.
  base::Status renamed = env.RenameWithoutReplacing(*temp, path);
  if (!renamed.ok()) {
    Discard(env, temp_files, *temp);
    if (renamed.error().kind() == base::ErrorKind::kFailedPrecondition) {
      return base::Error("file " + path.string() + " already exists", base::ErrorKind::kFailedPrecondition);
    }
    return renamed;
  }
  temp_files.Forget(*temp);
  return base::Ok();
}

}  // namespace zorv::testingclient
