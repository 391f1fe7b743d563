/*
 * Collects a download in a temporary file and renames it to the final name on commit. The order of
 * calls is Create, then Write as often as needed, then Commit once; done_ marks the end, after
 * which Write and Commit fail and the destructor leaves the disk alone. The registry learns of the
 * temporary path before the file is created and forgets it only when nothing is left there to
 * clean up.
 */
#include "objectstore/download_file.h"

#include "base/ascii.h"
#include "objectstore/names.h"
#include "platform/folders.h"
#include "platform/rename_file.h"

namespace zorv::objectstore {
namespace {

// Keeps the kind of the error it rewords, so callers can still tell failures apart by it.
base::Error FileError(const std::string& what, const std::filesystem::path& path, const base::Error& error) {
  return base::Error(what + " " + base::Quote(path.string()) + ": " + platform::CauseOf(error), error.kind());
}

}  // namespace

bool DownloadNeedsConfirmation(const std::filesystem::path& path) {
  return platform::LookUpName(path) != platform::NamePresence::kAbsent;
}

base::Result<std::unique_ptr<DownloadFile>> DownloadFile::Create(platform::Env& env,
                                                                 const std::filesystem::path& final_path,
                                                                 bool overwrite,
                                                                 platform::TempFileRegistry& temp_files) {
  // Tested before overwrite is looked at, so a folder is refused even when the caller agreed to
  // replace what is there.
  if (auto info = env.LinkStat(final_path); info.ok() && info->type == platform::FileType::kDirectory) {
    return base::Error(base::Quote(final_path.string()) + " is a folder");
  }
  if (overwrite) {
    // Checked up front so that a target that cannot be replaced fails before any bytes are
    // fetched; Commit renames under the same kThroughLinks rule.
    if (base::Status replaceable = platform::CheckReplaceable(env, final_path, platform::Replaceable::kThroughLinks);
        !replaceable.ok()) {
      return replaceable.error();
    }
  } else if (DownloadNeedsConfirmation(final_path)) {
    return base::Error(base::Quote(final_path.string()) + " already exists", base::ErrorKind::kFailedPrecondition);
  }
  auto nuid = NewNuid(env);
  if (!nuid.ok()) return nuid.error();
  std::filesystem::path temp_path = platform::DownloadTempPath(final_path, *nuid);
  // Noted before the file is opened: a process killed between the two steps leaves a note without
  // a file, not a file that nobody knows of.
  if (base::Status noted = temp_files.Note(temp_path); !noted.ok()) {
    return base::Error::Wrap("cannot write down the temporary file " + base::Quote(temp_path.string()),
                             noted.error());
  }
  using std::filesystem::perms;
  auto file = env.OpenWritable(temp_path, platform::OpenMode::kCreateNew, perms::owner_read | perms::owner_write |
                                                                               perms::group_read | perms::group_write |
                                                                               perms::others_read | perms::others_write);
  if (!file.ok()) {
    temp_files.Forget(temp_path);
    return FileError("cannot create file", temp_path, file.error());
  }
  return std::unique_ptr<DownloadFile>(
      new DownloadFile(env, final_path, std::move(temp_path), std::move(file).value(), overwrite, temp_files));
}

DownloadFile::~DownloadFile() {
  if (!done_) Discard();
}

// Reports all of the data or none of it, never a partial count. A failed append leaves the object
// open, and the destructor then removes the file.
activity::IoResult DownloadFile::Write(std::string_view data) {
  if (done_ || file_ == nullptr) return {0, base::Error("the download file is closed")};
  if (base::Status written = file_->Append(data); !written.ok()) {
    return {0, FileError("cannot write file", temp_path_, written.error())};
  }
  return {data.size(), base::Ok()};
}

base::Status DownloadFile::Commit() {
  if (done_) return base::Error("the download file is closed");
  // Taking the handle out leaves file_ null, so no Write can follow, whichever way the commit
  // ends.
  const std::unique_ptr<platform::WritableFile> file = std::move(file_);
  // Closed before the rename, because buffered data may fail to reach the disk only at this point,
  // and such a file must not get the final name.
  if (base::Status closed = file->Close(); !closed.ok()) {
    Discard();
    return FileError("cannot write file", temp_path_, closed.error());
  }
  if (overwrite_) {
    if (base::Status moved = platform::RenameReplacingRegularFile(env_, temp_path_, final_path_,
                                                                  platform::Replaceable::kThroughLinks);
        !moved.ok()) {
      // Discard would delete the user's earlier file in this case. Forgetting the path keeps the
      // registry's cleanup away from it, and done_ does the same for the destructor.
      if (moved.error().kind() == base::ErrorKind::kDataLoss) {
        // The temporary name holds what the user had under the final name.
        temp_files_.Forget(temp_path_);
        done_ = true;
        return moved;
      }
      Discard();
      if (moved.error().kind() == base::ErrorKind::kFailedPrecondition) return moved;
      return FileError("cannot move the file to", final_path_, moved.error());
    }
  } else if (base::Status status = env_.RenameWithoutReplacing(temp_path_, final_path_); !status.ok()) {
    // A name taken meanwhile fails with kFailedPrecondition, as in Create.
    Discard();
    return status;
  }
  // Forgotten only after the move, so a kill just before this leaves at most a note for a name
  // that is gone.
  temp_files_.Forget(temp_path_);
  done_ = true;
  return base::Ok();
}

void DownloadFile::Discard() {
  // The handle goes first, since Windows as a rule refuses to remove a file that is still open.
  file_.reset();
  base::Status removed = env_.Remove(temp_path_);
  // A file already missing counts as removed. After another failure the note stays, so that the
  // cleanup at the next start can try again.
  if (removed.ok() || removed.error().Is(base::ErrorKind::kNotFound)) temp_files_.Forget(temp_path_);
  done_ = true;
}

}  // namespace zorv::objectstore
