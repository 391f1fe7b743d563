// Environments that fail on demand where the real system would not here: a
// disk that runs out of room, a process that may start no more threads and
// another program that puts something under a name just as a file is moved
// there. None can be had for a test (the last only now and then); these
// stand in for them and otherwise pass every call on to the real system.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "base/mutex.h"

#include "platform/env.h"

namespace zorv::testsupport {

// While `full` is set, files opened for writing (before or after it was
// set) take half of what they are given and then fail, as a disk does that
// runs out of room in the middle of a write, and fail to sync; the error
// reads "write <path>: No space left on device".
class FullDiskEnv : public platform::EnvWrapper {
 public:
  FullDiskEnv() : EnvWrapper(platform::Env::Default()) {}

  base::Result<std::unique_ptr<platform::WritableFile>> OpenWritable(const std::filesystem::path& path,
                                                                     platform::OpenMode open,
                                                                     std::filesystem::perms mode) override;

  std::atomic<bool> full{false};
};

// Refuses the next `refusals` thread starts as a process at its thread limit
// does ("thread start refused: Resource temporarily unavailable"), after
// letting the first `starts_before_refusals` through; the starts after the
// refusals succeed. Set starts_before_refusals before refusals.
class ThreadLimitEnv : public platform::EnvWrapper {
 public:
  ThreadLimitEnv() : EnvWrapper(platform::Env::Default()) {}
  // Passes every other call on to target (another failing Env).
  explicit ThreadLimitEnv(platform::Env& target) : EnvWrapper(target) {}

  base::Result<std::thread> StartThread(std::function<void()> fn) override;

  std::atomic<int> starts_before_refusals{0};
  std::atomic<int> refusals{0};
};

// Runs `swap` once, right before the first rename or exchange that moves a
// file onto `target` (the path exactly as the caller passes it), as a race
// with another program would at its worst moment.
class SwapBeforeRenameEnv : public platform::EnvWrapper {
 public:
  SwapBeforeRenameEnv() : EnvWrapper(platform::Env::Default()) {}

  void Arm(std::filesystem::path target, std::function<void()> swap);
  // Whether the swap ran since it was armed.
  bool Swapped();

  base::Status Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  base::Status RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) override;
  base::Status Exchange(const std::filesystem::path& a, const std::filesystem::path& b) override;

 private:
  void SwapIfTarget(const std::filesystem::path& to);

  base::Mutex mu_;
  std::filesystem::path armed_path_ GUARDED_BY(mu_);
  std::function<void()> swap_ GUARDED_BY(mu_);
  bool swapped_ GUARDED_BY(mu_) = false;
};

}  // namespace zorv::testsupport
