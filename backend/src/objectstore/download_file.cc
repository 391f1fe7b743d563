#include "objectstore/download_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/ascii.h"
#include "objectstore/names.h"
#include "platform/folders.h"
#include "platform/rename_file.h"

namespace zorv::objectstore {
namespace {

base::Error FileError(const std::string& what, const std::filesystem::path& path, int error) {
  return base::Error(what + " " + base::Quote(path.string()) + ": " + std::strerror(error));
}

}  // namespace

bool DownloadNeedsConfirmation(const std::filesystem::path& path) {
  return platform::LookUpName(path) != platform::NamePresence::kAbsent;
}

base::Result<std::unique_ptr<DownloadFile>> DownloadFile::Create(const std::filesystem::path& final_path,
                                                                 bool overwrite) {
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::symlink_status(final_path, ec))) {
    return base::Error(base::Quote(final_path.string()) + " is a folder");
  }
  if (!overwrite && DownloadNeedsConfirmation(final_path)) {
    return base::Error(base::Quote(final_path.string()) + " already exists", base::ErrorKind::kFailedPrecondition);
  }
  auto nuid = NewNuid();
  if (!nuid.ok()) return nuid.error();
  // A short fixed-form name: the final name may already be as long as the
  // file system allows.
  std::filesystem::path temp_path = final_path.parent_path() / (".zorv-download-" + *nuid + ".part");
  std::FILE* file = std::fopen(temp_path.c_str(), "wbx");
  if (file == nullptr) return FileError("cannot create file", temp_path, errno);
  return std::unique_ptr<DownloadFile>(new DownloadFile(final_path, std::move(temp_path), file, overwrite));
}

DownloadFile::~DownloadFile() {
  if (!done_) Discard();
}

activity::IoResult DownloadFile::Write(std::string_view data) {
  if (done_ || file_ == nullptr) return {0, base::Error("the download file is closed")};
  size_t n = std::fwrite(data.data(), 1, data.size(), file_);
  if (n < data.size()) return {n, FileError("cannot write file", temp_path_, errno)};
  return {n, base::Ok()};
}

base::Status DownloadFile::Commit() {
  if (done_) return base::Error("the download file is closed");
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fflush(file) != 0 || std::fclose(file) != 0) {
    int error = errno;
    Discard();
    return FileError("cannot write file", temp_path_, error);
  }
  if (overwrite_) {
    std::error_code ec;
    std::filesystem::rename(temp_path_, final_path_, ec);
    if (ec) {
      Discard();
      return base::Error("cannot move the file to " + base::Quote(final_path_.string()) + ": " + ec.message());
    }
  } else if (base::Status status = platform::RenameWithoutReplacing(temp_path_, final_path_); !status.ok()) {
    // A name taken meanwhile fails with kFailedPrecondition, as in Create.
    Discard();
    return status;
  }
  done_ = true;
  return base::Ok();
}

void DownloadFile::Discard() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  std::filesystem::remove(temp_path_, ec);
  done_ = true;
}

}  // namespace zorv::objectstore
