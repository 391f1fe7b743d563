// The temporary files the backend writes beside a file it makes for the
// user: the content goes to a temporary name in the same folder and is
// renamed into place once complete. Each temporary file is written down
// before it is made and struck off once it is gone, so that one left by a
// process killed midway is removed at the next start. Nothing is ever
// removed because its name looks like a temporary one: only what was
// written down. The same holds for the staging folders of files replaced
// together (platform/folder_swap.h), which the next start finishes.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace zorv::platform {

struct StagedFolder;

class TempFileRegistry {
 public:
  virtual ~TempFileRegistry() = default;
  // Before the file is made; when this fails, the file must not be made.
  virtual base::Status Note(const std::filesystem::path& path) = 0;
  // Once the file is gone (renamed into place or removed). A file that
  // could not be removed stays written down.
  virtual void Forget(const std::filesystem::path& path) = 0;
  // The same for a staging folder, with what the next start needs to
  // finish it.
  virtual base::Status NoteFolder(const StagedFolder& folder) = 0;
  virtual void ForgetFolder(const std::filesystem::path& staging) = 0;
};

// Writes nothing down, for writers whose files need no record (tests of the
// writers themselves).
TempFileRegistry& UnrecordedTempFiles();

// ".<name>.tmp-<uuid>" beside a file that is written anew or replaced.
std::filesystem::path ReplacementTempPath(const std::filesystem::path& final_path);
// ".zorv-download-<unique>.part" beside a download: a short name of a fixed
// form, as the final name may already be as long as the file system allows.
std::filesystem::path DownloadTempPath(const std::filesystem::path& final_path, std::string_view unique);
// Whether a file name has one of the two forms above, so that listings of
// the user's folders can leave the backend's own files in progress out.
bool IsTempFileName(std::string_view name);

}  // namespace zorv::platform
