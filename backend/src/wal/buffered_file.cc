/*
 * Gathers small appends in memory and hands them to the file in larger pieces, in the order
 * written. Neither SyncFile nor Close writes the buffer, so callers run Flush, then SyncFile, then
 * Close. After Close, further calls fail.
 */
#include "wal/buffered_file.h"

namespace zorv::wal {

base::Result<std::unique_ptr<BufferedFile>> BufferedFile::OpenForAppend(platform::Env& env,
                                                                        const std::filesystem::path& path,
                                                                        size_t buffer_size) {
  using std::filesystem::perms;
  auto file = env.OpenWritable(path, platform::OpenMode::kAppend,
                               perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
  if (!file.ok()) return base::Error::Wrap("failed to open WAL file " + path.string(), file.error());
  return std::unique_ptr<BufferedFile>(new BufferedFile(std::move(file).value(), buffer_size));
}

BufferedFile::BufferedFile(std::unique_ptr<platform::WritableFile> file, size_t buffer_size)
    : file_(std::move(file)), capacity_(buffer_size) {
  buffer_.reserve(buffer_size);
}

// With a capacity of 8 and 5 bytes held, 3 more fill the buffer and flush it, while 4 more flush
// the 5 and are then held. Data of 8 bytes or more that does not fit goes straight to the file,
// after the flush that keeps the order.
base::Status BufferedFile::Write(std::string_view data) {
  if (closed_) return base::Error("file already closed");
  if (buffer_.size() + data.size() <= capacity_) {
    buffer_.append(data);
    if (buffer_.size() == capacity_) return Flush();
    return base::Ok();
  }
  if (auto s = Flush(); !s.ok()) return s;
  if (data.size() >= capacity_) return file_->Append(data);
  buffer_.append(data);
  return base::Ok();
}

base::Status BufferedFile::Flush() {
  if (closed_) return base::Error("file already closed");
  if (buffer_.empty()) return base::Ok();
  base::Status s = file_->Append(buffer_);
  // Cleared even when the append failed, so a retry does not write the same bytes twice; the
  // caller must count them as lost.
  buffer_.clear();
  return s;
}

base::Status BufferedFile::SyncFile() {
  if (closed_) return base::Error("file already closed");
  return file_->Sync();
}

base::Status BufferedFile::Close() {
  if (closed_) return base::Error("file already closed");
  closed_ = true;
  return file_->Close();
}

}  // namespace zorv::wal
