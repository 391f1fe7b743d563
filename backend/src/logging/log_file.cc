/*
 * Renders records as console lines and appends them to a file that is renamed aside once it is
 * full. A line goes from ConsoleSink::Write to RotatingFile::Write, which opens the file if none
 * is open, rotates if the line would not fit, then appends and counts the bytes.
 * RotatingFile::Write takes the mutex for the whole sequence, and the Locked helpers rely on it
 * for file_ and size_. A null file_ is the state after a failure, and the next write recovers from
 * it by opening the path again.
 */
#include "logging/log_file.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace zorv::logging {
namespace {

namespace fs = std::filesystem;

// "2006-01-02T15-04-05.000" in UTC.
std::string RotationStamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
  time_t secs = static_cast<time_t>(ms / 1000);
  struct tm tm {};
  gmtime_r(&secs, &tm);
  char text[40];
  size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%S", &tm);
  // Padding to three digits keeps the width fixed: 7 ms gives ".007".
  std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms % 1000));
  return text;
}

// Rotated files sort by name in the order they were made, since the stamp
// has a fixed width.
bool IsRotatedName(const std::string& name, const std::string& stem) {
  std::string prefix = stem + "-";
  static constexpr size_t kStampLength = 23;  // yyyy-mm-ddThh-mm-ss.mmm
  // The last 4 characters are ".log". For stem "app" a match has 4 + 23 + 4 = 31 characters, which
  // rules out the live "app.log".
  return name.size() == prefix.size() + kStampLength + 4 && name.starts_with(prefix) &&
         name.ends_with(".log");
}

}  // namespace

RotatingFile::RotatingFile(platform::Env& env, std::filesystem::path path, uint64_t max_bytes, int max_backups)
    : env_(env), path_(std::move(path)), max_bytes_(max_bytes), max_backups_(max_backups) {}

RotatingFile::~RotatingFile() = default;

base::Status RotatingFile::Write(std::string_view data) {
  base::MutexLock lock(mu_);
  if (!file_) {
    if (base::Status status = OpenLocked(); !status.ok()) return status;
  }
  // With a limit of 100 and 90 bytes in the file, 10 more still fit and 11 cause a rotation. An
  // empty file takes a record of any length, since rotating would gain no room.
  if (size_ > 0 && size_ + data.size() > max_bytes_) {
    if (base::Status status = RotateLocked(); !status.ok()) return status;
  }
  if (base::Status status = file_->Append(data); !status.ok()) {
    // Start over with a fresh file on the next record.
    file_.reset();
    return base::Error("failed to write log file " + path_.string() + ": " + platform::CauseOf(status.error()));
  }
  // Counted only after a successful append; after a failure OpenLocked reads the size afresh.
  size_ += data.size();
  return base::Ok();
}

base::Status RotatingFile::OpenLocked() {
  // A bare file name has no parent folder to create.
  if (path_.has_parent_path()) {
    if (base::Status made = env_.CreateDirectories(path_.parent_path()); !made.ok()) {
      return base::Error("failed to create log folder " + path_.parent_path().string() + ": " +
                         platform::CauseOf(made.error()));
    }
  }
  constexpr auto kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;
  auto file = env_.OpenWritable(path_, platform::OpenMode::kAppend, kOwnerOnly);
  if (!file.ok()) return base::Error::Wrap("failed to open log file", file.error());
  // Append mode keeps what an earlier run wrote, so counting has to start at the present size, not
  // at 0. Both members are set only after the open and the Stat succeeded.
  auto info = env_.Stat(path_);
  if (!info.ok()) return base::Error::Wrap("failed to open log file", info.error());
  file_ = std::move(file).value();
  size_ = info->size;
  return base::Ok();
}

base::Status RotatingFile::RotateLocked() {
  // Dropped before the rename so that no later append uses the old handle. If the rename fails,
  // the next Write reopens the full file and tries to rotate again.
  file_.reset();
  std::string stem = path_.stem().string();
  fs::path rotated;
  // Two rotations within one millisecond would share a name: wait for the next.
  for (;;) {
    rotated = path_.parent_path() /
              (stem + "-" + RotationStamp(std::chrono::system_clock::now()) + ".log");
    // A failing Stat is taken to mean that the name is free.
    if (!env_.Stat(rotated).ok()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (base::Status renamed = env_.Rename(path_, rotated); !renamed.ok()) {
    return base::Error("failed to rotate log file " + path_.string() + ": " + platform::CauseOf(renamed.error()));
  }
  if (base::Status status = OpenLocked(); !status.ok()) return status;
  RemoveOldBackupsLocked();
  return base::Ok();
}

void RotatingFile::RemoveOldBackupsLocked() {
  std::string stem = path_.stem().string();
  std::vector<fs::path> rotated;
  fs::path folder = path_.has_parent_path() ? path_.parent_path() : fs::path(".");
  auto names = env_.ListDirectory(folder);
  // Cleanup is best effort: the new file is already open, and the next rotation lists the folder
  // again.
  if (!names.ok()) return;
  for (const std::string& name : *names) {
    if (IsRotatedName(name, stem)) rotated.push_back(folder / name);
  }
  // A negative max_backups counts as 0, which keeps no rotated file.
  if (rotated.size() <= static_cast<size_t>(std::max(max_backups_, 0))) return;
  std::sort(rotated.begin(), rotated.end());
  size_t excess = rotated.size() - static_cast<size_t>(std::max(max_backups_, 0));
  // Sorted names put the oldest first: with 5 files and a limit of 2, excess is 3 and indexes 0 to
  // 2 go.
  for (size_t i = 0; i < excess; ++i) (void)env_.Remove(rotated[i]);
}

ConsoleSink::ConsoleSink(std::shared_ptr<RotatingFile> file, bool also_stderr)
    : file_(std::move(file)), also_stderr_(also_stderr) {}

void ConsoleSink::Write(const Record& record) {
  // Formatted once, so both outputs get the same text; the formatter leaves the line feed to its
  // caller.
  std::string line = FormatConsoleLine(record);
  line += '\n';
  if (file_) file_->Write(line).IgnoreError();  // a log cannot report its own failure
  if (also_stderr_) WriteToStderr(line);
}

}  // namespace zorv::logging
