/*
 * Checks a writer's calls against what is on disk at that very moment. A break of the order is
 * added to a list instead of being returned, so the writer carries on and the test inspects the
 * list afterwards. Files and staging folders share one set of paths, and one mutex guards all the
 * state.
 */
#include "support/checked_temp_files.h"

#include <system_error>

namespace zorv::testsupport {
namespace {

// The link itself is examined, not its target, so a dangling symbolic link still counts as
// something there.
bool AnythingAt(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

}  // namespace

base::Status CheckedTempFiles::Note(const std::filesystem::path& path) {
  base::MutexLock lock(mu_);
  // A refused note changes nothing: the path is not recorded, counted or checked.
  if (fail_notes_) return base::Error("cannot write it down (test)");
  if (AnythingAt(path)) violations_.push_back(path.string() + " existed before it was written down");
  if (!written_down_.insert(path).second) violations_.push_back(path.string() + " was written down twice");
  ++notes_;
  return base::Ok();
}

void CheckedTempFiles::Forget(const std::filesystem::path& path) {
  base::MutexLock lock(mu_);
  if (AnythingAt(path)) violations_.push_back(path.string() + " was struck off while it existed");
  if (written_down_.erase(path) == 0) {
    violations_.push_back(path.string() + " was struck off without being written down");
  }
}

base::Status CheckedTempFiles::NoteFolder(const platform::StagedFolder& folder) { return Note(folder.staging); }

void CheckedTempFiles::ForgetFolder(const std::filesystem::path& staging) { Forget(staging); }

void CheckedTempFiles::FailNotes() {
  base::MutexLock lock(mu_);
  fail_notes_ = true;
}

std::set<std::filesystem::path> CheckedTempFiles::WrittenDown() const {
  base::MutexLock lock(mu_);
  return written_down_;
}

size_t CheckedTempFiles::notes() const {
  base::MutexLock lock(mu_);
  return notes_;
}

std::vector<std::string> CheckedTempFiles::Violations() const {
  base::MutexLock lock(mu_);
  return violations_;
}

}  // namespace zorv::testsupport
