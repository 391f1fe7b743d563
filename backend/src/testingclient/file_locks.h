// One lock per file of the collections, for the saves of this process: a
// save that checks the file it is about to replace holds the file's lock
// from that check to the rename, so that no other save of the backend
// replaces the file in between. The check and the replacement are then one
// step for the backend's own writers; another program writing the same
// file (a second backend over the same folder, an editor) is not held
// back.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "base/mutex.h"

namespace zorv::testingclient {

class FileLocks {
 public:
  // The lock of one path until it goes out of scope.
  class Held {
   public:
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    friend class FileLocks;
    Held(FileLocks& locks, std::string path) : locks_(locks), path_(std::move(path)) {}
    FileLocks& locks_;
    std::string path_;
  };

  // Waits while another save holds the path. Callers pass the path as
  // resolved inside its collection, so that two spellings of one file
  // take one lock.
  [[nodiscard]] Held Lock(const std::filesystem::path& path);

 private:
  void Release(const std::string& path);

  base::Mutex mu_;
  base::CondVar released_;
  std::set<std::string> held_ GUARDED_BY(mu_);
};

}  // namespace zorv::testingclient
