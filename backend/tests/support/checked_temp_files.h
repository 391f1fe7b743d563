// A registry of temporary files that checks the order every writer must
// keep: a path is written down before anything exists under it, and struck
// off only once nothing does any more. Staging folders keep the same order. It keeps what is written down in
// memory; the database's registry (datastore::InFlightWork) is tested on
// its own.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "platform/folder_swap.h"
#include "platform/temp_files.h"

namespace zorv::testsupport {

class CheckedTempFiles : public platform::TempFileRegistry {
 public:
  base::Status Note(const std::filesystem::path& path) override;
  void Forget(const std::filesystem::path& path) override;
  base::Status NoteFolder(const platform::StagedFolder& folder) override;
  void ForgetFolder(const std::filesystem::path& staging) override;

  // From now on Note fails, as when the database cannot be written.
  void FailNotes();
  // Paths written down and not struck off.
  std::set<std::filesystem::path> WrittenDown() const;
  // How many paths were ever written down.
  size_t notes() const;
  // Every break of the order, in words; empty when the writer kept it.
  std::vector<std::string> Violations() const;

 private:
  mutable base::Mutex mu_;
  bool fail_notes_ GUARDED_BY(mu_) = false;
  std::set<std::filesystem::path> written_down_ GUARDED_BY(mu_);
  size_t notes_ GUARDED_BY(mu_) = 0;
  std::vector<std::string> violations_ GUARDED_BY(mu_);
};

}  // namespace zorv::testsupport
