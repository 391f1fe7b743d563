/*
 * Carries out the Env interface with Linux system calls. PosixEnv keeps no state of its own; an
 * open file's descriptor belongs to the PosixWritableFile or PosixRandomAccessFile it returns,
 * which closes it at the latest on destruction. Methods that take a path run CheckNoNul before any
 * system call, and failures come back as base::Error values, with separate kinds where a caller
 * may want to react differently. ReadFileToString and CauseOf build on the interface and its error
 * texts, so they also work with other Env implementations.
 */
#include "platform/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "base/ascii.h"
#include "base/thread_starter.h"
#include "platform/path_text.h"
#include "platform/system_call_error.h"

namespace zorv::platform {
namespace {

namespace fs = std::filesystem;

// Gives a taken name its own error kind, so that callers can tell it from other failures of
// RenameWithoutReplacing.
base::Error RenameError(const fs::path& to, int error) {
  if (error == EEXIST) {
    return base::Error(base::Quote(to.string()) + " already exists", base::ErrorKind::kFailedPrecondition);
  }
  return base::Error("cannot move the file to " + base::Quote(to.string()) + ": " + std::strerror(error));
}

// Owns the descriptor from construction on. A value of -1 in fd_ marks the file as closed, and the
// other methods test for it before they touch the system.
class PosixWritableFile : public WritableFile {
 public:
  PosixWritableFile(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  ~PosixWritableFile() override {
    // Runs when Close was not called. An error from close is lost here, so a caller that needs to
    // know about it must call Close.
    if (fd_ >= 0) ::close(fd_);
  }

  base::Status Append(std::string_view data) override {
    if (fd_ < 0) return base::Error("file already closed");
    while (!data.empty()) {
      // write may take fewer bytes than asked. If 4 of 10 are taken, the next round offers the
      // remaining 6; an interrupted call is repeated with the same data.
      const ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return SystemError("write", path_, errno);
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return base::Ok();
  }

  base::Status Sync() override {
    if (fd_ < 0) return base::Error("file already closed");
    if (::fsync(fd_) != 0) return SystemError("fsync", path_, errno);
    return base::Ok();
  }

  base::Status Close() override {
    if (fd_ < 0) return base::Error("file already closed");
    const int fd = fd_;
    // Cleared before close is called, because Linux releases the descriptor even when close
    // reports an error. A second close could hit another file that has since received the same
    // number.
    fd_ = -1;
    if (::close(fd) != 0) return SystemError("close", path_, errno);
    return base::Ok();
  }

 private:
  int fd_;
  fs::path path_;
};

// Holds the descriptor and the size noted at opening. The size is not refreshed, so a file that
// changes later no longer matches it.
class PosixRandomAccessFile : public RandomAccessFile {
 public:
  PosixRandomAccessFile(int fd, uint64_t size, fs::path path) : fd_(fd), size_(size), path_(std::move(path)) {}
  ~PosixRandomAccessFile() override { ::close(fd_); }

  uint64_t size() const override { return size_; }

  base::Status ReadAt(uint64_t offset, char* out, size_t n) const override {
    size_t done = 0;
    while (done < n) {
      // pread takes its offset as an argument and leaves the descriptor's position alone, so reads
      // of one object from several threads do not disturb each other. After 4 of 10 bytes, it asks
      // for 6 more at offset + 4.
      const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        return SystemError("read", path_, errno);
      }
      // Zero bytes while some are still wanted means the file has ended. Without this check the
      // loop would not finish. A request for n = 0 does not enter the loop and succeeds.
      if (got == 0) return base::Error("unexpected EOF");
      done += static_cast<size_t>(got);
    }
    return base::Ok();
  }

 private:
  int fd_;
  uint64_t size_;
  fs::path path_;
};

// Shared by Stat and LinkStat. A type matching none of the branches, such as a pipe or device,
// keeps the default kOther.
FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  if (S_ISREG(st.st_mode)) {
    info.type = FileType::kRegular;
  } else if (S_ISDIR(st.st_mode)) {
    info.type = FileType::kDirectory;
  } else if (S_ISLNK(st.st_mode)) {
    info.type = FileType::kSymlink;
  }
  info.size = static_cast<uint64_t>(st.st_size);
  // st_mode also holds the file type; the mask keeps the permission, set-id and sticky bits.
  // 0100644 becomes 0644.
  info.permissions = static_cast<fs::perms>(st.st_mode & 07777);
  info.modified = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return info;
}

class PosixEnv : public Env {
 public:
  base::Result<std::unique_ptr<WritableFile>> OpenWritable(const fs::path& path, OpenMode open,
                                                           fs::perms mode) override {
    if (base::Status checked = CheckNoNul(path); !checked.ok()) return checked.error();
    // O_APPEND places each write at the current end of the file, even if another process has
    // extended it. O_EXCL makes the check for an existing name and the creation one step, and also
    // refuses a name held by a dangling link. O_CLOEXEC keeps the descriptor out of programs
    // started later.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (open == OpenMode::kCreateNew ? O_EXCL : 0);
    const auto bits = static_cast<mode_t>(mode);
    const int fd = ::open(path.c_str(), flags, bits);
    if (fd < 0) {
      if (errno == EEXIST) {
        return base::Error("open " + path.string() + ": file exists", base::ErrorKind::kFailedPrecondition);
      }
      return SystemError("open", path, errno);
    }
    return std::unique_ptr<WritableFile>(new PosixWritableFile(fd, path));
  }

  base::Result<std::unique_ptr<RandomAccessFile>> OpenRandomAccess(const fs::path& path) override {
    if (base::Status checked = CheckNoNul(path); !checked.ok()) return checked.error();
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer, and O_NOCTTY
    // stops a terminal from becoming the process's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return SystemError("open", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      // Kept before close, which may set errno anew and hide why fstat failed.
      const int error = errno;
      ::close(fd);
      return SystemError("stat", path, error);
    }
    return std::unique_ptr<RandomAccessFile>(new PosixRandomAccessFile(fd, static_cast<uint64_t>(st.st_size), path));
  }

  base::Status Rename(const fs::path& from, const fs::path& to) override {
    // c_str() ends for the system at the first NUL, so without this check a longer path would
    // silently act on its shortened form.
    if (base::Status checked = CheckNoNul(from); !checked.ok()) return checked;
    if (base::Status checked = CheckNoNul(to); !checked.ok()) return checked;
    if (::rename(from.c_str(), to.c_str()) != 0) return SystemError("rename " + from.string() + " to", to, errno);
    return base::Ok();
  }

  base::Status RenameWithoutReplacing(const fs::path& from, const fs::path& to) override {
    if (base::Status checked = CheckNoNul(from); !checked.ok()) return checked;
    if (base::Status checked = CheckNoNul(to); !checked.ok()) return checked;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return base::Ok();
    // EINVAL and ENOSYS lead on to the hard link. Any other error is final, including EEXIST for a
    // taken name.
    if (errno != EINVAL && errno != ENOSYS) return RenameError(to, errno);
    // File systems without that rename flag: a hard link also refuses an
    // existing name.
    if (::link(from.c_str(), to.c_str()) != 0) return RenameError(to, errno);
    ::unlink(from.c_str());
    return base::Ok();
  }

  base::Status Exchange(const fs::path& a, const fs::path& b) override {
    if (base::Status checked = CheckNoNul(a); !checked.ok()) return checked;
    if (base::Status checked = CheckNoNul(b); !checked.ok()) return checked;
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return base::Ok();
    const int error = errno;
    // Unlike RenameWithoutReplacing, there is no substitute here: swapping through a third name
    // would leave one of the two names missing for a moment. The separate kind lets a caller
    // choose another way.
    if (error == EINVAL || error == ENOSYS) {
      return base::Error("exchange " + a.string() + " with " + b.string() + ": the file system cannot exchange names",
                         base::ErrorKind::kUnavailable);
    }
    return SystemError("exchange " + a.string() + " with", b, error);
  }

  base::Status Remove(const fs::path& path) override {
    if (base::Status checked = CheckNoNul(path); !checked.ok()) return checked;
    // unlink removes a link itself, not its target, and does not remove folders;
    // RemoveEmptyDirectory is for those.
    if (::unlink(path.c_str()) != 0) return SystemError("remove", path, errno);
    return base::Ok();
  }

  base::Status RemoveEmptyDirectory(const fs::path& dir) override {
    if (base::Status checked = CheckNoNul(dir); !checked.ok()) return checked;
    if (::rmdir(dir.c_str()) == 0) return base::Ok();
    const int error = errno;
    // POSIX lets rmdir report a folder with entries as either of these two errors, so both get the
    // same kind.
    if (error == ENOTEMPTY || error == EEXIST) {
      return base::Error("remove " + dir.string() + ": " + std::strerror(error), base::ErrorKind::kFailedPrecondition);
    }
    return SystemError("remove", dir, error);
  }

  base::Status Truncate(const fs::path& path, uint64_t size) override {
    if (base::Status checked = CheckNoNul(path); !checked.ok()) return checked;
    if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) return SystemError("truncate", path, errno);
    return base::Ok();
  }

  base::Status CreateDirectories(const fs::path& dir) override {
    if (base::Status checked = CheckNoNul(dir); !checked.ok()) return checked;
    std::error_code ec;
    // The overload with an error code reports failure through ec instead of throwing, which keeps
    // to the error style of the other methods.
    fs::create_directories(dir, ec);
    if (ec) {
      return base::Error("create " + dir.string() + ": " + ec.message(),
                         ec == std::errc::no_such_file_or_directory ? base::ErrorKind::kNotFound
                                                                    : base::ErrorKind::kInternal);
    }
    return base::Ok();
  }

  base::Status SyncDirectory(const fs::path& dir) override {
    if (base::Status checked = CheckNoNul(dir); !checked.ok()) return checked;
    // A folder is synced through a read-only descriptor. O_DIRECTORY makes the open fail if the
    // path names something else.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return SystemError("open", dir, errno);
    const int rc = ::fsync(fd);
    // Taken before close can change it. The value has a meaning only when rc is not 0.
    const int error = errno;
    ::close(fd);
    if (rc != 0) return SystemError("fsync", dir, error);
    return base::Ok();
  }

  base::Result<std::vector<std::string>> ListDirectory(const fs::path& dir) override {
    if (base::Status checked = CheckNoNul(dir); !checked.ok()) return checked.error();
    DIR* opened = ::opendir(dir.c_str());
    if (opened == nullptr) return SystemError("open", dir, errno);
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure, and errno alone tells them apart. A
    // value left over from an earlier call would make a complete listing look failed.
    errno = 0;
    while (const dirent* entry = ::readdir(opened)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    const int error = errno;
    ::closedir(opened);
    if (error != 0) return SystemError("read", dir, error);
    return names;
  }

  base::Result<FileInfo> Stat(const fs::path& path) override {
    if (base::Status checked = CheckNoNul(path); !checked.ok()) return checked.error();
    struct stat st {};
    // Follows links, so the result is not kSymlink, and a dangling link is an error.
    if (::stat(path.c_str(), &st) != 0) return SystemError("stat", path, errno);
    return InfoOf(st);
  }

  base::Result<FileInfo> LinkStat(const fs::path& path) override {
    if (base::Status checked = CheckNoNul(path); !checked.ok()) return checked.error();
    struct stat st {};
    // Describes a link itself; its size is then the length of the target text, not the size of the
    // target file.
    if (::lstat(path.c_str(), &st) != 0) return SystemError("lstat", path, errno);
    return InfoOf(st);
  }

  base::Status SetPermissions(const fs::path& path, fs::perms mode) override {
    if (base::Status checked = CheckNoNul(path); !checked.ok()) return checked;
    // chmod follows a link and changes its target. SetPermissionsNoFollow is the variant for paths
    // that may be links.
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) return SystemError("chmod", path, errno);
    return base::Ok();
  }

  base::Status SetPermissionsNoFollow(const fs::path& path, fs::perms mode) override {
    if (base::Status checked = CheckNoNul(path); !checked.ok()) return checked;
    if (::fchmodat(AT_FDCWD, path.c_str(), static_cast<mode_t>(mode), AT_SYMLINK_NOFOLLOW) == 0) return base::Ok();
    const int error = errno;
    // The system refuses to change a link itself.
    if (error == EOPNOTSUPP) {
      return base::Error("chmod " + path.string() + ": is a link", base::ErrorKind::kFailedPrecondition);
    }
    return SystemError("chmod", path, error);
  }

  base::Result<fs::path> ReadLink(const fs::path& path) override {
    if (base::Status checked = CheckNoNul(path); !checked.ok()) return checked.error();
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
      const int error = errno;
      // EINVAL is how readlink reports a path that exists but is no link.
      if (error == EINVAL) {
        return base::Error("readlink " + path.string() + ": not a link", base::ErrorKind::kFailedPrecondition);
      }
      return SystemError("readlink", path, error);
    }
    // readlink adds no terminating NUL and returns the length, so the zero-filled rest of the
    // buffer must be cut off before it becomes part of the path.
    target.resize(static_cast<size_t>(n));
    return fs::path(target);
  }

  base::Result<fs::path> ResolveLinks(const fs::path& path) override {
    if (base::Status checked = CheckNoNul(path); !checked.ok()) return checked.error();
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) return base::Error("resolve " + path.string() + ": " + ec.message());
    return resolved;
  }

  std::optional<std::string> Variable(std::string_view name) override {
    // The backend never changes its own environment (children get theirs
    // built for them), so reading it here races with nothing.
    const char* value = std::getenv(std::string(name).c_str());
    // Unset and set to empty stay distinct: the first gives nullopt, the second an empty string.
    // The value is copied, so the result does not depend on the environment's own storage.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  bool FillRandom(unsigned char* out, size_t size) override {
    while (size > 0) {
      // A large request may be filled only in part when a signal arrives, so the loop goes on with
      // the rest. With flags 0 the call waits until the kernel's generator has been initialised.
      const ssize_t n = ::getrandom(out, size, 0);
      if (n < 0 && errno == EINTR) continue;
      // Bytes already written stay in out, so on false the caller must not use the buffer.
      if (n <= 0) return false;
      out += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  base::Result<std::thread> StartThread(std::function<void()> fn) override {
    return base::StartStdThread(std::move(fn));
  }
};

}  // namespace

base::Result<std::string> ReadFileToString(Env& env, const fs::path& path) {
  auto file = env.OpenRandomAccess(path);
  if (!file.ok()) return file.error();
  // The buffer takes the size noted at opening. If the file shrinks before the read, ReadAt fails
  // with "unexpected EOF"; bytes added meanwhile are left out.
  std::string content((*file)->size(), '\0');
  if (base::Status read = (*file)->ReadAt(0, content.data(), content.size()); !read.ok()) return read.error();
  return content;
}

std::string CauseOf(const base::Error& error) {
  const std::string& text = error.message();
  // Searches from the end, because the path may hold ": " too: "open /tmp/a: b: Permission denied"
  // gives "Permission denied". A text without the separator is returned whole.
  const size_t colon = text.rfind(": ");
  return colon == std::string::npos ? text : text.substr(colon + 2);
}

Env& Env::Default() {
  // Created on the first call, and just once even if several threads make that call together.
  static PosixEnv* env = new PosixEnv();  // never destroyed: used until the process ends
  return *env;
}

}  // namespace zorv::platform
