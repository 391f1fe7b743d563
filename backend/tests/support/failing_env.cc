/*
 * Makes writes, thread starts and moves go wrong on demand on top of another environment.
 * FullDiskEnv wraps the files it opens so that they look at its flag on every write and sync,
 * ThreadLimitEnv counts two atomics down, and SwapBeforeRenameEnv runs an armed callback once
 * before passing a move on.
 */
#include "support/failing_env.h"

#include <string>
#include <utility>

namespace zorv::testsupport {
namespace {

class FillingFile : public platform::WritableFile {
 public:
  FillingFile(std::unique_ptr<platform::WritableFile> file, std::filesystem::path path, const std::atomic<bool>& full)
      : file_(std::move(file)), path_(std::move(path)), full_(full) {}

  base::Status Append(std::string_view data) override {
    // With the flag set, 10 bytes given put 5 in the file and 1 byte puts none; the caller sees
    // only the error, whatever became of the half write.
    if (!full_) return file_->Append(data);
    (void)file_->Append(data.substr(0, data.size() / 2));
    return NoSpace("write");
  }
  base::Status Sync() override {
    if (full_) return NoSpace("fsync");
    return file_->Sync();
  }
  base::Status Close() override { return file_->Close(); }

 private:
  base::Error NoSpace(const std::string& what) const {
    return base::Error(what + " " + path_.string() + ": No space left on device");
  }

  std::unique_ptr<platform::WritableFile> file_;
  const std::filesystem::path path_;
  // Refers to the flag inside the FullDiskEnv, so a change reaches files already open; the
  // environment must outlive them.
  const std::atomic<bool>& full_;
};

}  // namespace

base::Result<std::unique_ptr<platform::WritableFile>> FullDiskEnv::OpenWritable(const std::filesystem::path& path,
                                                                                platform::OpenMode open,
                                                                                std::filesystem::perms mode) {
  auto file = target().OpenWritable(path, open, mode);
  if (!file.ok()) return file.error();
  return std::unique_ptr<platform::WritableFile>(new FillingFile(std::move(file).value(), path, full));
}

base::Result<std::thread> ThreadLimitEnv::StartThread(std::function<void()> fn) {
  int allowed = starts_before_refusals.load();
  while (allowed > 0) {
    // A failed exchange reloads `allowed`, so two threads cannot use up the same start.
    if (starts_before_refusals.compare_exchange_weak(allowed, allowed - 1)) {
      return target().StartThread(std::move(fn));
    }
  }
  // With 1 start let through and 2 refusals, the first call passes, the next two fail and the
  // fourth passes.
  int left = refusals.load();
  while (left > 0) {
    if (refusals.compare_exchange_weak(left, left - 1)) {
      return base::Error("thread start refused: Resource temporarily unavailable");
    }
  }
  return target().StartThread(std::move(fn));
}

void SwapBeforeRenameEnv::Arm(std::filesystem::path target, std::function<void()> swap) {
  base::MutexLock lock(mu_);
  armed_path_ = std::move(target);
  swap_ = std::move(swap);
  swapped_ = false;
}

bool SwapBeforeRenameEnv::Swapped() {
  base::MutexLock lock(mu_);
  return swapped_;
}

void SwapBeforeRenameEnv::SwapIfTarget(const std::filesystem::path& to) {
  std::function<void()> swap;
  {
    base::MutexLock lock(mu_);
    if (!swap_ || to != armed_path_) return;
    // Taken out under the lock but run after it is released, so the callback may use this
    // environment itself without deadlock.
    swap = std::move(swap_);
    // A moved-from std::function may still hold something; clearing it keeps the next move from
    // running the swap again.
    swap_ = nullptr;
    swapped_ = true;
  }
  swap();
}

base::Status SwapBeforeRenameEnv::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  SwapIfTarget(to);
  return target().Rename(from, to);
}

base::Status SwapBeforeRenameEnv::RenameWithoutReplacing(const std::filesystem::path& from,
                                                         const std::filesystem::path& to) {
  SwapIfTarget(to);
  return target().RenameWithoutReplacing(from, to);
}

base::Status SwapBeforeRenameEnv::Exchange(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Only the second path is compared with the armed one.
  SwapIfTarget(b);
  return target().Exchange(a, b);
}

}  // namespace zorv::testsupport
