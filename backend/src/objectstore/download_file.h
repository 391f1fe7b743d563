// A file being downloaded. Its bytes go to a temporary file beside the final
// path; only Commit moves it into place, so a failed, canceled or damaged
// download never leaves a partial file under the final name. The temporary
// file is written down in a registry while it exists, so that one left by a
// killed process is removed at the next start.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "activity/activity_io.h"
#include "base/error.h"
#include "platform/env.h"
#include "platform/temp_files.h"

namespace zorv::objectstore {

// Whether a download to the path needs the caller's confirmation: anything
// under that name counts, and so does a name the file system cannot answer
// for.
bool DownloadNeedsConfirmation(const std::filesystem::path& path);

class DownloadFile {
 public:
  // Fails with kFailedPrecondition when something has the final name and
  // overwrite is false; fails when the final name is a folder. The file is
  // written, moved and removed through env.
  static base::Result<std::unique_ptr<DownloadFile>> Create(platform::Env& env, const std::filesystem::path& final_path,
                                                            bool overwrite, platform::TempFileRegistry& temp_files);
  ~DownloadFile();  // removes the temporary file unless committed
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  activity::IoResult Write(std::string_view data);
  // Flushes and closes the file and moves it to the final name. Without
  // overwrite a file that appeared there meanwhile is kept and the commit
  // fails with kFailedPrecondition. The temporary file is gone either way.
  base::Status Commit();

  const std::filesystem::path& temp_path() const { return temp_path_; }

 private:
  DownloadFile(platform::Env& env, std::filesystem::path final_path, std::filesystem::path temp_path,
               std::unique_ptr<platform::WritableFile> file, bool overwrite, platform::TempFileRegistry& temp_files)
      : env_(env),
        final_path_(std::move(final_path)),
        temp_path_(std::move(temp_path)),
        file_(std::move(file)),
        overwrite_(overwrite),
        temp_files_(temp_files) {}
  void Discard();

  platform::Env& env_;
  std::filesystem::path final_path_;
  std::filesystem::path temp_path_;
  std::unique_ptr<platform::WritableFile> file_;
  bool overwrite_;
  platform::TempFileRegistry& temp_files_;
  bool done_ = false;
};

}  // namespace zorv::objectstore
