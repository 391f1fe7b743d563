// The operating system as the backend uses it: files, folders, environment
// variables, random bytes and threads, behind one small interface. Code that
// touches the disk takes an Env, so that a test can hand it one that fails a
// write or runs out of room where the real disk would not. Only the process's
// assembly (the server's start) and tests use Env::Default(); everything else
// takes the Env it is given.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"

namespace zorv::platform {

// A file written at its end.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes all of data; on failure part of it may have reached the file.
  virtual base::Status Append(std::string_view data) = 0;
  // Forces what the file holds to the disk.
  virtual base::Status Sync() = 0;
  // Closes the file; later calls fail.
  virtual base::Status Close() = 0;
};

// A file read at any offset.
class RandomAccessFile {
 public:
  virtual ~RandomAccessFile() = default;
  // The size when it was opened.
  virtual uint64_t size() const = 0;
  // Exactly n bytes at offset; "unexpected EOF" when the file ends first.
  virtual base::Status ReadAt(uint64_t offset, char* out, size_t n) const = 0;
};

enum class FileType { kRegular, kDirectory, kSymlink, kOther };

struct FileInfo {
  FileType type = FileType::kOther;
  uint64_t size = 0;
  std::filesystem::perms permissions = std::filesystem::perms::none;
  std::chrono::system_clock::time_point modified;
};

enum class OpenMode {
  kAppend,     // created when missing, continued when present
  kCreateNew,  // created; fails with kFailedPrecondition when the name is taken
};

// Errors carry the operation and the path ("open <path>: <cause>"); a
// missing file or folder has kind kNotFound. A path that holds a NUL byte is
// refused before the system sees it (platform/path_text.h).
class Env {
 public:
  virtual ~Env() = default;

  // The operating system itself, shared by the whole process.
  static Env& Default();

  // A new file gets the permission bits `mode` less the umask (as open
  // gives them); an existing one keeps its own.
  virtual base::Result<std::unique_ptr<WritableFile>> OpenWritable(const std::filesystem::path& path, OpenMode open,
                                                                   std::filesystem::perms mode) = 0;
  virtual base::Result<std::unique_ptr<RandomAccessFile>> OpenRandomAccess(const std::filesystem::path& path) = 0;
  // Renames in one step, replacing what `to` names.
  virtual base::Status Rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Renames in one step, failing with kind kFailedPrecondition ("<to>"
  // already exists) when `to` exists, also when it appeared a moment ago.
  // Both must be in the same file system.
  virtual base::Status RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Swaps what the two names hold in one step, so that each names what the
  // other named; neither is ever missing. Both must exist (kind kNotFound
  // otherwise) in the same file system; a file system that cannot swap
  // names answers kind kUnavailable.
  virtual base::Status Exchange(const std::filesystem::path& a, const std::filesystem::path& b) = 0;
  virtual base::Status Remove(const std::filesystem::path& path) = 0;
  // Removes an empty folder; one that holds anything stays (kind
  // kFailedPrecondition).
  virtual base::Status RemoveEmptyDirectory(const std::filesystem::path& dir) = 0;
  // Cuts the file (or extends it with zeros) to size bytes.
  virtual base::Status Truncate(const std::filesystem::path& path, uint64_t size) = 0;
  // Creates the folder and its missing parents; an existing folder is fine.
  virtual base::Status CreateDirectories(const std::filesystem::path& dir) = 0;
  // Forces the folder's entries (a file created or renamed in it) to the disk.
  virtual base::Status SyncDirectory(const std::filesystem::path& dir) = 0;
  // The names in a folder, without "." and "..", in no given order.
  virtual base::Result<std::vector<std::string>> ListDirectory(const std::filesystem::path& dir) = 0;
  // What path names, following links (Stat) or not (LinkStat).
  virtual base::Result<FileInfo> Stat(const std::filesystem::path& path) = 0;
  virtual base::Result<FileInfo> LinkStat(const std::filesystem::path& path) = 0;
  virtual base::Status SetPermissions(const std::filesystem::path& path, std::filesystem::perms mode) = 0;
  // The same for what path names itself: a link is never followed, its
  // target keeps its mode (kind kFailedPrecondition).
  virtual base::Status SetPermissionsNoFollow(const std::filesystem::path& path, std::filesystem::perms mode) = 0;
  // What the link at path holds, as written (kind kFailedPrecondition when
  // path is no link).
  virtual base::Result<std::filesystem::path> ReadLink(const std::filesystem::path& path) = 0;
  // The path with every link and "." or ".." resolved, as far as it exists;
  // the missing rest is appended as given.
  virtual base::Result<std::filesystem::path> ResolveLinks(const std::filesystem::path& path) = 0;

  // The process environment's variable; nothing when unset.
  virtual std::optional<std::string> Variable(std::string_view name) = 0;
  // Fills `size` bytes at `out` from the kernel's generator; false when it
  // cannot give them.
  [[nodiscard]] virtual bool FillRandom(unsigned char* out, size_t size) = 0;

  // A new thread running fn; the system's reason when it can start no more.
  virtual base::Result<std::thread> StartThread(std::function<void()> fn) = 0;
};

// The whole content of the file at path.
base::Result<std::string> ReadFileToString(Env& env, const std::filesystem::path& path);

// The cause part of an Env error ("No such file or directory" of "open
// <path>: No such file or directory"), for texts that name the path their
// own way.
std::string CauseOf(const base::Error& error);

// Hands every call to another Env; a test overrides what it wants to fail.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}
  Env& target() const { return target_; }

  base::Result<std::unique_ptr<WritableFile>> OpenWritable(const std::filesystem::path& path, OpenMode open,
                                                           std::filesystem::perms mode) override {
    return target_.OpenWritable(path, open, mode);
  }
  base::Result<std::unique_ptr<RandomAccessFile>> OpenRandomAccess(const std::filesystem::path& path) override {
    return target_.OpenRandomAccess(path);
  }
  base::Status Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return target_.Rename(from, to);
  }
  base::Status RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return target_.RenameWithoutReplacing(from, to);
  }
  base::Status Exchange(const std::filesystem::path& a, const std::filesystem::path& b) override {
    return target_.Exchange(a, b);
  }
  base::Status Remove(const std::filesystem::path& path) override { return target_.Remove(path); }
  base::Status RemoveEmptyDirectory(const std::filesystem::path& dir) override {
    return target_.RemoveEmptyDirectory(dir);
  }
  base::Status Truncate(const std::filesystem::path& path, uint64_t size) override {
    return target_.Truncate(path, size);
  }
  base::Status CreateDirectories(const std::filesystem::path& dir) override { return target_.CreateDirectories(dir); }
  base::Status SyncDirectory(const std::filesystem::path& dir) override { return target_.SyncDirectory(dir); }
  base::Result<std::vector<std::string>> ListDirectory(const std::filesystem::path& dir) override {
    return target_.ListDirectory(dir);
  }
  base::Result<FileInfo> Stat(const std::filesystem::path& path) override { return target_.Stat(path); }
  base::Result<FileInfo> LinkStat(const std::filesystem::path& path) override { return target_.LinkStat(path); }
  base::Status SetPermissions(const std::filesystem::path& path, std::filesystem::perms mode) override {
    return target_.SetPermissions(path, mode);
  }
  base::Status SetPermissionsNoFollow(const std::filesystem::path& path, std::filesystem::perms mode) override {
    return target_.SetPermissionsNoFollow(path, mode);
  }
  base::Result<std::filesystem::path> ReadLink(const std::filesystem::path& path) override {
    return target_.ReadLink(path);
  }
  base::Result<std::filesystem::path> ResolveLinks(const std::filesystem::path& path) override {
    return target_.ResolveLinks(path);
  }
  std::optional<std::string> Variable(std::string_view name) override { return target_.Variable(name); }
  bool FillRandom(unsigned char* out, size_t size) override { return target_.FillRandom(out, size); }
  base::Result<std::thread> StartThread(std::function<void()> fn) override {
    return target_.StartThread(std::move(fn));
  }

 private:
  Env& target_;
};

}  // namespace zorv::platform
