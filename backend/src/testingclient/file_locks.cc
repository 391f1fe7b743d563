/*
 * Keeps the set of paths being saved: Lock waits until its path is absent and adds it, and Held's
 * destructor takes it out.
 */
#include "testingclient/file_locks.h"

namespace zorv::testingclient {

FileLocks::Held::~Held() { locks_.Release(path_); }

FileLocks::Held FileLocks::Lock(const std::filesystem::path& path) {
  std::string key = path.lexically_normal().string();
  base::MutexLock lock(mu_);
  released_.Wait(mu_, [&]() REQUIRES(mu_) { return !held_.contains(key); });
  held_.insert(key);
  return Held(*this, std::move(key));
}

void FileLocks::Release(const std::string& path) {
  {
    base::MutexLock lock(mu_);
    held_.erase(path);
  }
  // Waiters for different paths share one condition variable, so all must wake and look again.
  released_.SignalAll();
}

}  // namespace zorv::testingclient
