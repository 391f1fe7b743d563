/*
 * Keeps an append-only log as segment files plus one index file, whose entries are also held in
 * memory. Append writes a record to the current segment's buffer and its entry to the index
 * buffer; Read takes the data from the cache or finds the entry in index_ and reads the segment.
 * On opening, Recover rebuilds the memory state from the index file and, for a writable log, cuts
 * the files to match. mu_ guards that state; file_count_mu_ guards the cached file count and is
 * taken after mu_ where both are held. A failed write stops the log for further writing.
 */
#include "wal/wal.h"

#include <fmt/format.h>
#include <snappy.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>

#include "wal/crc32.h"

namespace zorv::wal {
namespace fs = std::filesystem;

namespace {

int64_t NowUnixNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Index entries read from the index file at once.
constexpr size_t kIndexEntriesPerRead = 4096;

}  // namespace

Wal::Wal(platform::Env& env, fs::path dir, std::string prefix, size_t buffer_size, int compression,
         logging::Logger log, bool read_only)
    : env_(env),
      dir_(std::move(dir)),
      prefix_(std::move(prefix)),
      buffer_size_(buffer_size),
      compression_(compression),
      log_(std::move(log)),
      read_only_(read_only) {}

// Writes nothing: bytes still in the buffers are lost unless Close or Sync ran first.
Wal::~Wal() = default;

// Recovery must run before OpenFiles: it cuts leftover bytes and sets current_file_start_, which
// names the segment to open. A failure to set the directory's mode is ignored, whereas a failure
// to create it, to recover or to open the files ends the call.
base::Result<std::unique_ptr<Wal>> Wal::New(platform::Env& env, const fs::path& dir, std::string prefix,
                                            int64_t buffer_size, int compression, const logging::Logger& log,
                                            uint64_t max_segment_size) {
  if (auto made = env.CreateDirectories(dir); !made.ok()) {
    return base::Error::Wrap("failed to create WAL directory", made.error());
  }
  using fs::perms;
  (void)env.SetPermissions(dir, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                    perms::others_exec);
  const size_t size = buffer_size <= 0 ? kDefaultBufferSize : static_cast<size_t>(buffer_size);
  // Built before the constructor call below, which moves prefix away.
  logging::Logger wal_log = log.With({{"component", "wal"}, {"prefix", prefix}});
  std::unique_ptr<Wal> wal(new Wal(env, dir, std::move(prefix), size, compression, std::move(wal_log), false));
  wal->max_segment_size_ = max_segment_size;
  {
    base::MutexLock lock(wal->mu_);
    if (auto s = wal->Recover(); !s.ok()) return base::Error::Wrap("failed to recover WAL", s.error());
    if (auto s = wal->OpenFiles(); !s.ok()) return s.error();
  }
  return wal;
}

// Returns a log even when recovery fails, then an empty one. No directory is created and no file
// is opened for writing. The entries are those the index file held at this moment, as nothing
// reads it again later. The compression setting does not matter here, because Read goes by each
// record's own flags.
std::unique_ptr<Wal> Wal::NewReadOnly(platform::Env& env, const fs::path& dir, std::string prefix,
                                      const logging::Logger& log) {
  logging::Logger wal_log = log.With({{"component", "wal"}, {"prefix", prefix}, {"readonly", true}});
  std::unique_ptr<Wal> wal(
      new Wal(env, dir, std::move(prefix), kDefaultBufferSize, kCompressionNone, std::move(wal_log), true));
  {
    base::MutexLock lock(wal->mu_);
    if (auto s = wal->Recover(); !s.ok()) {
      wal->index_.clear();
      wal->total_bytes_ = 0;
      wal->next_message_index_ = 0;
    }
  }
  return wal;
}

fs::path Wal::SegmentPath(uint64_t first_index) const { return dir_ / SegmentFileName(prefix_, first_index); }

// Both files are created when missing and opened in append mode. The segment's end must equal
// current_file_size_ by now, because Append notes that number as the offset of the next record.
base::Status Wal::OpenFiles() {
  const fs::path segment = SegmentPath(current_file_start_);
  auto file = BufferedFile::OpenForAppend(env_, segment, buffer_size_);
  if (!file.ok()) return base::Error::Wrap("failed to open current file", file.error());
  current_file_ = std::move(file).value();
  log_.Info("opened WAL file", {{"path", segment.string()}, {"start_index", current_file_start_}});
  const fs::path index_path = dir_ / IndexFileName(prefix_);
  auto index = BufferedFile::OpenForAppend(env_, index_path, kIndexBufferSize);
  if (!index.ok()) {
    return base::Error::Wrap("failed to open index file",
                             base::Error::Wrap("failed to open index file", index.error()));
  }
  index_file_ = std::move(index).value();
  return base::Ok();
}

base::Status Wal::Recover() {
  if (!env_.Stat(dir_ / IndexFileName(prefix_)).ok()) {
    log_.Info("no existing index file, starting fresh");
  } else {
    if (auto s = ReadIndexFile(); !s.ok()) return s;
    DropTornTail();
  }
  if (index_.empty()) {
    next_message_index_ = current_file_number_ = current_file_start_ = current_file_size_ = 0;
  } else {
    const IndexEntry& last = index_.back();
    // A last entry with index 41, offset 100 and size 50 ends at 100 + 50 + 17 = 167, so the next
    // record is 42 and goes to offset 167 of the same segment.
    next_message_index_ = last.message_index + 1;
    current_file_number_ = last.file_number;
    current_file_start_ = last.file_start_index;
    current_file_size_ = last.RecordEnd();
    log_.Info("recovered WAL from index", {{"recovered_messages", index_.size()},
                                           {"next_index", next_message_index_},
                                           {"current_file", current_file_number_}});
  }
  // A read-only log has dropped torn entries from memory only; the files stay as they are.
  if (read_only_) return base::Ok();
  return CutFilesToIndex();
}

base::Status Wal::ReadIndexFile() {
  auto in = env_.OpenRandomAccess(dir_ / IndexFileName(prefix_));
  if (!in.ok()) return base::Error::Wrap("failed to open index file", in.error());
  // Integer division leaves out a partly written last entry: 100 bytes hold 2 entries and a rest
  // of 20, which is noted after the loop.
  const uint64_t entries = (*in)->size() / kIndexEntrySize;
  std::string buf;
  for (uint64_t at = 0; at < entries;) {
    const uint64_t count = std::min<uint64_t>(entries - at, kIndexEntriesPerRead);
    buf.resize(count * kIndexEntrySize);
    if (auto read = (*in)->ReadAt(at * kIndexEntrySize, buf.data(), buf.size()); !read.ok()) {
      log_.Warn("stopped reading index due to error, continuing with recovered data",
                {logging::Err(read.error()), {"recovered_entries", index_.size()}});
      return base::Ok();
    }
    for (uint64_t i = 0; i < count; ++i) {
      IndexEntry entry = DecodeIndexEntry(buf.data() + i * kIndexEntrySize);
      index_.push_back(entry);
      // Counts stored sizes without the 17 bytes around each record, the same measure that Append
      // adds.
      total_bytes_ += entry.message_size;
    }
    at += count;
  }
  if (const uint64_t rest = (*in)->size() % kIndexEntrySize; rest > 0) {
    recovery_.truncated_index_bytes = rest;
    log_.Warn("stopped reading index due to error, continuing with recovered data",
              {logging::Err("unexpected EOF"), {"recovered_entries", index_.size()}});
  }
  return base::Ok();
}

// Entries whose records a crash cut off at the end of the log (the segment
// ends before the record does, or its header is not the entry's) are
// dropped, so that nothing after a torn record reads as data and the next
// append goes where the last whole record ends. A record that is whole but
// whose bytes changed stays listed: Read reports its checksum mismatch.
void Wal::DropTornTail() {
  // Works back from the newest entry and stops at the first whole record, so older entries are not
  // checked. Several may go at once: the index has its own buffer, which can reach its file before
  // the segment's buffer does.
  while (!index_.empty()) {
    const IndexEntry& last = index_.back();
    base::Status whole = CheckRecordIsWhole(last);
    if (whole.ok()) break;
    log_.Warn("dropping torn WAL record after crash",
              {{"message_index", last.message_index}, logging::Err(whole.error())});
    total_bytes_ -= last.message_size;
    index_.pop_back();
    ++recovery_.dropped_entries;
  }
}

// Compares the file's size and the record's header with the entry, without reading the stored
// bytes or their checksum. RecordEnd includes the checksum's 4 bytes, so a record lacking only its
// last byte is caught too.
base::Status Wal::CheckRecordIsWhole(const IndexEntry& entry) const {
  const fs::path path = SegmentPath(entry.file_start_index);
  auto file = env_.OpenRandomAccess(path);
  if (!file.ok()) return base::Error::Wrap("failed to open WAL file " + path.string(), file.error());
  if ((*file)->size() < entry.RecordEnd()) return base::Error("record cut short");
  char header_bytes[kRecordHeaderSize];
  if (auto s = (*file)->ReadAt(entry.byte_offset, header_bytes, kRecordHeaderSize); !s.ok()) return s;
  const RecordHeader header = DecodeRecordHeader(header_bytes);
  if (header.message_index != entry.message_index || header.length != entry.message_size) {
    return base::Error("record header does not match its index entry");
  }
  return base::Ok();
}

// Makes the files agree with index_, which has the last word: bytes past the last indexed record
// are cut even where they form whole records. With a record end of 167 and a segment of 200 bytes,
// 33 are cut.
base::Status Wal::CutFilesToIndex() {
  const fs::path segment = SegmentPath(current_file_start_);
  auto segment_info = env_.Stat(segment);
  if (segment_info.ok() && segment_info->size > current_file_size_) {
    if (auto cut = env_.Truncate(segment, current_file_size_); !cut.ok()) {
      return base::Error::Wrap("failed to cut WAL segment to its last whole record", cut.error());
    }
    recovery_.truncated_segment_bytes += segment_info->size - current_file_size_;
  }
  // Segments begun after the last indexed one hold no known record; a later
  // rotation would append to them under the same name.
  if (auto names = ListFiles(); names.ok()) {
    for (const std::string& name : *names) {
      // Strips the prefix, the dash and the four characters of the suffix: msgs-000000042.wal
      // leaves 000000042. ListFiles has checked the shape, so the length cannot go below zero.
      const std::string_view digits =
          std::string_view(name).substr(prefix_.size() + 1, name.size() - prefix_.size() - 1 - 4);
      uint64_t first = 0;
      auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), first);
      // Leaves alone names whose middle is not wholly a number or does not fit 64 bits, and
      // segments up to and including the current one.
      if (err != std::errc() || end != digits.data() + digits.size() || first <= current_file_start_) continue;
      auto info = env_.Stat(dir_ / name);
      if (info.ok() && env_.Remove(dir_ / name).ok()) recovery_.truncated_segment_bytes += info->size;
    }
  }
  const fs::path index_path = dir_ / IndexFileName(prefix_);
  const uint64_t index_bytes = index_.size() * kIndexEntrySize;
  auto index_info = env_.Stat(index_path);
  if (index_info.ok() && index_info->size > index_bytes) {
    if (auto cut = env_.Truncate(index_path, index_bytes); !cut.ok()) {
      return base::Error::Wrap("failed to cut WAL index to its last whole entry", cut.error());
    }
    // Set, not added, as the cut already covers the partial entry that ReadIndexFile counted. A
    // file of 100 bytes with one of its 2 entries dropped is cut to 40, and 60 is noted.
    recovery_.truncated_index_bytes = index_info->size - index_bytes;
  }
  if (!recovery_.clean()) {
    log_.Warn("cut WAL back to its last whole record", {{"dropped_entries", recovery_.dropped_entries},
                                                        {"truncated_segment_bytes", recovery_.truncated_segment_bytes},
                                                        {"truncated_index_bytes", recovery_.truncated_index_bytes}});
  }
  return base::Ok();
}

// Returns the record's index once its bytes are in the write buffers or files; Sync or Close is
// needed to force them to disk. Compression and checksum come before taking mu_, so that this work
// does not hold up other threads. Indexes run without gaps, because next_message_index_ moves on
// only after each write has succeeded.
base::Result<uint64_t> Wal::Append(std::string_view data) {
  if (read_only_) return base::Error("WAL is in readonly mode");
  if (data.size() > UINT32_MAX - kRecordOverhead) return base::Error("record too large for WAL");
  std::string compressed;
  std::string_view stored = data;
  uint8_t flags = 0;
  // Empty data is stored plain, as a record of length 0. Otherwise the compressed form is kept
  // even when it is longer than the input, and the flag tells Read to expand it.
  if (compression_ == kCompressionSnappy && !data.empty()) {
    compressed.reserve(std::max<size_t>(1024, snappy::MaxCompressedLength(data.size())));
    snappy::Compress(data.data(), data.size(), &compressed);
    stored = compressed;
    flags = kFlagCompressed;
  }
  const uint32_t length = static_cast<uint32_t>(stored.size());
  // Taken over the stored bytes, so that Read can check them before it decompresses; the header is
  // not covered.
  const uint32_t crc = Crc32Ieee(stored);

  base::MutexLock lock(mu_);
  if (closed_) return base::Error("WAL is closed");
  if (auto stopped = StoppedLocked(); !stopped.ok()) return stopped.error();
  const uint64_t index = next_message_index_;
  const int64_t now = NowUnixNanos();

  const uint32_t record_size = length + static_cast<uint32_t>(kRecordOverhead);
  // With a limit of 1000 and 950 bytes used, a record of 60 starts a new segment. The second test
  // gives a record larger than the limit a segment to itself, and avoids rotating to a file of the
  // same name, as an empty segment already starts at next_message_index_.
  if (current_file_size_ + record_size > max_segment_size_ && current_file_size_ > 0) {
    if (auto s = RotateLocked(); !s.ok()) return StopLocked(base::Error::Wrap("failed to rotate file", s.error()));
  }
  char header[kRecordHeaderSize];
  EncodeRecordHeader({length, index, flags}, header);
  // A failed write from here on may leave part of a record behind, and current_file_size_ would no
  // longer tell where the next one lands. Hence the log stops instead of going on.
  if (auto s = current_file_->Write({header, kRecordHeaderSize}); !s.ok()) {
    return StopLocked(base::Error::Wrap("failed to write header", s.error()));
  }
  if (auto s = current_file_->Write(stored); !s.ok()) {
    return StopLocked(base::Error::Wrap("failed to write data", s.error()));
  }
  char footer[kRecordFooterSize];
  EncodeUint32(crc, footer);
  if (auto s = current_file_->Write({footer, kRecordFooterSize}); !s.ok()) {
    return StopLocked(base::Error::Wrap("failed to write footer", s.error()));
  }
  const IndexEntry entry{index, current_file_start_, current_file_number_, current_file_size_, length, now};
  char encoded[kIndexEntrySize];
  EncodeIndexEntry(entry, encoded);
  if (auto s = index_file_->Write({encoded, kIndexEntrySize}); !s.ok()) {
    return StopLocked(base::Error::Wrap("failed to write index entry", s.error()));
  }
  // Holds the data as given, not compressed, so recent messages are read back without touching a
  // file.
  cache_[index] = std::string(data);
  // Indexes are consecutive, so the oldest cached one lies kCacheSize back: were the size 100,
  // adding 250 would remove 150 and leave 151 to 250. The second test keeps the subtraction from
  // going below zero.
  if (cache_.size() > kCacheSize && index >= kCacheSize) cache_.erase(index - kCacheSize);
  index_.push_back(entry);
  current_file_size_ += record_size;
  total_bytes_ += length;
  ++next_message_index_;
  return index;
}

// Keeps the first failure and returns the given error, so that callers can stop and return in one
// statement. Nothing clears stopped_: appends, flushes and syncs fail until the log is opened
// anew. mu_ must be held exclusively.
base::Error Wal::StopLocked(base::Error error) {
  if (stopped_.ok()) {
    stopped_ = error;
    log_.Error("WAL stopped after a failed write", {logging::Err(error)});
  }
  return error;
}

base::Status Wal::StoppedLocked() const {
  if (stopped_.ok()) return base::Ok();
  return base::Error::Wrap("WAL stopped after a failed write", stopped_.error());
}

// The old segment is flushed and synced before it is closed, because SyncLocked later reaches only
// the current one. A failure at any step leaves the log between two segments, and Append then
// stops it.
base::Status Wal::RotateLocked() {
  if (auto s = current_file_->Flush(); !s.ok()) return base::Error::Wrap("failed to flush writer", s.error());
  if (auto s = current_file_->SyncFile(); !s.ok()) return base::Error::Wrap("failed to sync file", s.error());
  if (auto s = current_file_->Close(); !s.ok()) return base::Error::Wrap("failed to close file", s.error());
  log_.Info("rotated WAL file", {{"file_number", current_file_number_},
                                 {"file_size", current_file_size_},
                                 {"messages", next_message_index_ - current_file_start_}});
  ++current_file_number_;
  current_file_start_ = next_message_index_;
  current_file_size_ = 0;
  {
    base::MutexLock count_lock(file_count_mu_);
    // Minus one makes the next GetStats count the files again.
    cached_file_count_ = -1;
  }
  const fs::path segment = SegmentPath(current_file_start_);
  auto file = BufferedFile::OpenForAppend(env_, segment, buffer_size_);
  if (!file.ok()) return base::Error::Wrap("failed to open new WAL file after rotation", file.error());
  current_file_ = std::move(file).value();
  log_.Info("opened WAL file", {{"path", segment.string()}, {"start_index", current_file_start_}});
  return base::Ok();
}

// Looks in the cache, then by binary search in index_, which is ascending since entries are added
// as indexes grow. The entry is copied, because an append may move the vector's storage once the
// lock is released. The file is then read without the lock, through a handle of its own.
base::Result<std::string> Wal::Read(uint64_t index) {
  IndexEntry entry;
  uint64_t segment_start;
  {
    base::ReaderMutexLock lock(mu_);
    if (auto it = cache_.find(index); it != cache_.end()) return it->second;
    auto it = std::lower_bound(index_.begin(), index_.end(), index,
                               [](const IndexEntry& e, uint64_t wanted) { return e.message_index < wanted; });
    if (it == index_.end() || it->message_index != index) {
      return base::Error(fmt::format("message index {} not found", index), base::ErrorKind::kNotFound);
    }
    entry = *it;
    segment_start = current_file_start_;
  }
  // Only the current segment can have bytes still in the buffer. Flushing changes the buffer and
  // so needs the exclusive lock. Should another thread rotate before it is taken, the record is
  // already in its file, since rotation flushes.
  if (!read_only_ && entry.file_start_index == segment_start) {
    base::MutexLock lock(mu_);
    if (!closed_ && stopped_.ok()) {
      if (auto s = current_file_->Flush(); !s.ok()) {
        return StopLocked(base::Error::Wrap("failed to flush writer", s.error()));
      }
    }
  }
  return ReadFromSegment(entry, index);
}

// Checks the header's index and flags, then the checksum, and expands the data last, so snappy
// gets only bytes that match their checksum. For a record at offset 100 with length 50, the data
// starts at 113 and the checksum at 163.
base::Result<std::string> Wal::ReadFromSegment(const IndexEntry& entry, uint64_t index) const {
  const fs::path path = SegmentPath(entry.file_start_index);
  auto file = env_.OpenRandomAccess(path);
  if (!file.ok()) return base::Error::Wrap("failed to open WAL file " + path.string(), file.error());
  char header_bytes[kRecordHeaderSize];
  if (auto s = (*file)->ReadAt(entry.byte_offset, header_bytes, kRecordHeaderSize); !s.ok()) {
    return base::Error::Wrap("failed to read header", s.error());
  }
  const RecordHeader header = DecodeRecordHeader(header_bytes);
  if (header.message_index != index) {
    return base::Error(fmt::format("index mismatch: expected {}, got {}", index, header.message_index),
                       base::ErrorKind::kDataLoss);
  }
  if (header.flags > kFlagCompressed) {
    return base::Error(fmt::format("unknown flags in message header: {:x}", header.flags), base::ErrorKind::kDataLoss);
  }
  std::string stored(header.length, '\0');
  if (auto s = (*file)->ReadAt(entry.byte_offset + kRecordHeaderSize, stored.data(), stored.size()); !s.ok()) {
    return base::Error::Wrap("failed to read data", s.error());
  }
  char footer[kRecordFooterSize];
  if (auto s = (*file)->ReadAt(entry.byte_offset + kRecordHeaderSize + header.length, footer, kRecordFooterSize);
      !s.ok()) {
    return base::Error::Wrap("failed to read footer", s.error());
  }
  const uint32_t expected = DecodeUint32(footer);
  const uint32_t computed = Crc32Ieee(stored);
  if (expected != computed) {
    return base::Error(fmt::format("checksum mismatch: expected {}, got {}", expected, computed),
                       base::ErrorKind::kDataLoss);
  }
  if ((header.flags & kFlagCompressed) == 0) return stored;
  std::string data;
  if (!snappy::Uncompress(stored.data(), stored.size(), &data)) {
    return base::Error::Wrap("failed to decompress data", base::Error("snappy: corrupt input"));
  }
  return data;
}

// Both ends are included, and the upper one is limited to the last index: with 10 messages, 8 to
// 20 gives 8 and 9. A start past the end gives an empty list, and one unreadable message fails the
// whole call.
base::Result<std::vector<std::string>> Wal::GetEntries(uint64_t from, uint64_t to) {
  if (to < from) return base::Error(fmt::format("invalid range: from ({}) > to ({})", from, to));
  uint64_t next;
  {
    // Held just for this value, since Read takes mu_ itself on each turn of the loop.
    base::ReaderMutexLock lock(mu_);
    next = next_message_index_;
  }
  std::vector<std::string> out;
  if (next == 0 || from >= next) return out;
  const uint64_t last = to < next ? to : next - 1;
  out.reserve(last - from + 1);
  for (uint64_t i = from; i <= last; ++i) {
    auto data = Read(i);
    if (!data.ok()) return base::Error::Wrap(fmt::format("failed to read message at index {}", i), data.error());
    out.push_back(std::move(data).value());
  }
  return out;
}

// Moves only the segment's buffer; index entries may stay in theirs, and recovery keeps just what
// the index lists. Records meant to outlast a crash need Sync.
base::Status Wal::Flush() {
  if (read_only_) return base::Ok();
  base::MutexLock lock(mu_);
  if (closed_) return base::Ok();
  if (auto stopped = StoppedLocked(); !stopped.ok()) return stopped;
  if (auto s = current_file_->Flush(); !s.ok()) return StopLocked(base::Error::Wrap("failed to flush writer", s.error()));
  return base::Ok();
}

base::Status Wal::Sync() {
  if (read_only_) return base::Ok();
  base::MutexLock lock(mu_);
  if (closed_) return base::Ok();
  return SyncLocked();
}

// The segment is synced before the index is flushed, so that the entries written here point at
// records already on disk. mu_ stays held throughout, so appends wait for the disk.
base::Status Wal::SyncLocked() {
  if (auto stopped = StoppedLocked(); !stopped.ok()) return stopped;
  if (auto s = current_file_->Flush(); !s.ok()) return StopLocked(base::Error::Wrap("failed to flush writer", s.error()));
  if (auto s = current_file_->SyncFile(); !s.ok()) {
    return StopLocked(base::Error::Wrap("failed to sync data file", s.error()));
  }
  if (auto s = index_file_->Flush(); !s.ok()) {
    return StopLocked(base::Error::Wrap("failed to flush index writer", s.error()));
  }
  if (auto s = index_file_->SyncFile(); !s.ok()) {
    return StopLocked(base::Error::Wrap("failed to sync index file", s.error()));
  }
  return base::Ok();
}

// closed_ is set first, so a second call does nothing and returns Ok even if the first one failed.
// Both files are closed even when the sync fails, and the sync's error is then the one returned.
base::Status Wal::Close() {
  if (read_only_) return base::Ok();
  base::MutexLock lock(mu_);
  if (closed_) return base::Ok();
  closed_ = true;
  const base::Status synced = SyncLocked();
  if (!synced.ok()) log_.Error("failed to sync before close", {logging::Err(synced.error())});
  const base::Status data_closed = current_file_->Close();
  const base::Status index_closed = index_file_->Close();
  {
    base::MutexLock count_lock(file_count_mu_);
    cached_file_count_ = -1;
  }
  if (!synced.ok()) return synced;
  if (!data_closed.ok()) return base::Error::Wrap("failed to close data file", data_closed.error());
  if (!index_closed.ok()) return base::Error::Wrap("failed to close index file", index_closed.error());
  log_.Info("closed WAL", {{"total_messages", next_message_index_}, {"total_bytes", total_bytes_}});
  return base::Ok();
}

// The message count is next_message_index_, so it includes messages in segments since deleted.
// Several readers may hold mu_ at once, which is why filling the cached file count needs a lock of
// its own.
Stats Wal::GetStats() {
  base::ReaderMutexLock lock(mu_);
  Stats stats{next_message_index_, total_bytes_, current_file_size_, 0};
  base::MutexLock count_lock(file_count_mu_);
  if (cached_file_count_ < 0) {
    auto names = ListFiles();
    cached_file_count_ = names.ok() ? static_cast<int>(names->size()) : 0;
  }
  stats.file_count = cached_file_count_;
  return stats;
}

base::Result<std::vector<std::string>> Wal::ListFiles() const {
  std::vector<std::string> names;
  auto listed = env_.ListDirectory(dir_);
  if (!listed.ok()) {
    // A missing directory counts as a log without files, which a read-only log may well meet.
    if (listed.error().kind() == base::ErrorKind::kNotFound) return names;
    return base::Error::Wrap("failed to list WAL files", listed.error());
  }
  for (std::string& name : *listed) {
    if (IsSegmentFileName(prefix_, name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Of 5 segments with keep_latest 2, the first 3 in sorted order are candidates. The result can be
// lower than 3, as the current segment, directories and files that are gone or cannot be removed
// are passed over. index_ is left alone, so entries for deleted segments stay listed.
base::Result<int> Wal::DeleteOldFiles(int keep_latest) {
  if (keep_latest <= 0) return base::Error("keepLatest must be positive");
  auto names = ListFiles();
  if (!names.ok()) return names.error();
  if (names->size() <= static_cast<size_t>(keep_latest)) return 0;
  std::string current;
  {
    base::ReaderMutexLock lock(mu_);
    current = SegmentFileName(prefix_, current_file_start_);
  }
  int deleted = 0;
  const size_t candidates = names->size() - static_cast<size_t>(keep_latest);
  for (size_t i = 0; i < candidates; ++i) {
    const std::string& name = (*names)[i];
    if (name == current || name.rfind(prefix_, 0) != 0) continue;
    const fs::path path = dir_ / name;
    auto info = env_.Stat(path);
    if (!info.ok() && info.error().kind() == base::ErrorKind::kNotFound) {
      log_.Debug("WAL file already deleted", {{"file", path.string()}});
      continue;
    }
    if (!info.ok()) continue;
    if (info->type == platform::FileType::kDirectory) {
      log_.Warn("expected file but found directory", {{"file", path.string()}});
      continue;
    }
    if (auto removed = env_.Remove(path); !removed.ok()) {
      log_.Warn("failed to delete old WAL file", {{"file", path.string()}, logging::Err(removed.error())});
      continue;
    }
    log_.Info("deleted old WAL file", {{"file", path.string()}});
    ++deleted;
  }
  if (deleted > 0) {
    base::MutexLock count_lock(file_count_mu_);
    cached_file_count_ = -1;
  }
  return deleted;
}

}  // namespace zorv::wal
