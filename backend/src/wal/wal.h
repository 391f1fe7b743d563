// An append-only log of numbered records in a folder of its own: segment
// files of up to 500 MiB and an index file with one entry per record (the
// layout is in record_format.h). The whole index and the latest 1000 records
// stay in memory.
//
// Compression mode 1 stores each non-empty record as a Snappy block. A
// Snappy block is also a valid S2 block, so readers that expect S2 blocks
// read these logs; this log itself decodes Snappy blocks only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "logging/logger.h"
#include "platform/env.h"
#include "wal/buffered_file.h"
#include "wal/record_format.h"

namespace zorv::wal {

enum CompressionMode : int { kCompressionNone = 0, kCompressionSnappy = 1 };

inline constexpr uint64_t kMaxSegmentSize = 500ull * 1024 * 1024;
inline constexpr size_t kDefaultBufferSize = 4 * 1024 * 1024;
inline constexpr size_t kIndexBufferSize = 64 * 1024;
inline constexpr size_t kCacheSize = 1000;

struct Stats {
  uint64_t total_messages = 0;
  uint64_t total_bytes = 0;
  uint64_t current_file_size = 0;
  int file_count = 0;
};

// What reopening found beyond the last whole record: index entries whose
// records were cut or do not match, and segment or index bytes that no
// whole entry accounts for. A writable log cuts both files back to match.
struct RecoveryReport {
  uint64_t dropped_entries = 0;
  uint64_t truncated_segment_bytes = 0;
  uint64_t truncated_index_bytes = 0;
  bool clean() const { return dropped_entries == 0 && truncated_segment_bytes == 0 && truncated_index_bytes == 0; }
};

class Wal {
 public:
  // Opens or creates a writable log. buffer_size 0 or less means 4 MiB.
  // A record that would take a non-empty segment past max_segment_size
  // begins a new segment (tests use a small limit).
  static base::Result<std::unique_ptr<Wal>> New(platform::Env& env, const std::filesystem::path& dir,
                                                std::string prefix, int64_t buffer_size, int compression,
                                                const logging::Logger& log,
                                                uint64_t max_segment_size = kMaxSegmentSize);
  // A log for reading only; never fails (a log that cannot be read is empty).
  static std::unique_ptr<Wal> NewReadOnly(platform::Env& env, const std::filesystem::path& dir, std::string prefix,
                                          const logging::Logger& log);
  ~Wal();
  Wal(const Wal&) = delete;
  Wal& operator=(const Wal&) = delete;

  // A failed write stops the log: this and every later Append, Flush and
  // Sync fail (the record is not stored) until the log is opened again.
  base::Result<uint64_t> Append(std::string_view data);
  base::Result<std::string> Read(uint64_t index);
  // Records from..to, both included, cut at the end of the log.
  base::Result<std::vector<std::string>> GetEntries(uint64_t from, uint64_t to);
  base::Status Flush();
  base::Status Sync();
  base::Status Close();
  Stats GetStats();
  bool IsReadOnly() const { return read_only_; }
  base::Result<std::vector<std::string>> ListFiles() const;
  base::Result<int> DeleteOldFiles(int keep_latest);
  const RecoveryReport& recovery_report() const { return recovery_; }

 private:
  Wal(platform::Env& env, std::filesystem::path dir, std::string prefix, size_t buffer_size, int compression,
      logging::Logger log, bool read_only);

  // Opening steps, run by New and NewReadOnly before the log is shared;
  // they hold mu_ all the same.
  base::Status Recover() REQUIRES(mu_);
  base::Status ReadIndexFile() REQUIRES(mu_);
  void DropTornTail() REQUIRES(mu_);
  base::Status CheckRecordIsWhole(const IndexEntry& entry) const;
  base::Status CutFilesToIndex() REQUIRES(mu_);
  base::Status OpenFiles() REQUIRES(mu_);
  base::Status RotateLocked() REQUIRES(mu_);
  base::Status SyncLocked() REQUIRES(mu_);
  // Records the first failed write and returns it. The bytes of a failed
  // write may be partly on disk, so nothing more is written after it:
  // every later write reports the failure (StoppedLocked) and a reopen
  // cuts the log back to its last whole record.
  base::Error StopLocked(base::Error error) REQUIRES(mu_);
  base::Status StoppedLocked() const REQUIRES(mu_);
  base::Result<std::string> ReadFromSegment(const IndexEntry& entry, uint64_t index) const;
  std::filesystem::path SegmentPath(uint64_t first_index) const;

  platform::Env& env_;
  const std::filesystem::path dir_;
  const std::string prefix_;
  const size_t buffer_size_;
  const int compression_;
  logging::Logger log_;
  const bool read_only_;
  uint64_t max_segment_size_ = kMaxSegmentSize;

  base::SharedMutex mu_;
  std::unique_ptr<BufferedFile> current_file_ GUARDED_BY(mu_);
  uint32_t current_file_number_ GUARDED_BY(mu_) = 0;
  uint64_t current_file_size_ GUARDED_BY(mu_) = 0;
  uint64_t current_file_start_ GUARDED_BY(mu_) = 0;
  uint64_t next_message_index_ GUARDED_BY(mu_) = 0;
  std::vector<IndexEntry> index_ GUARDED_BY(mu_);
  std::unique_ptr<BufferedFile> index_file_ GUARDED_BY(mu_);
  uint64_t total_bytes_ GUARDED_BY(mu_) = 0;
  // Lets GetStats refresh the count under the reader lock.
  base::Mutex file_count_mu_ ACQUIRED_AFTER(mu_);
  int cached_file_count_ GUARDED_BY(file_count_mu_) = -1;
  std::unordered_map<uint64_t, std::string> cache_ GUARDED_BY(mu_);
  RecoveryReport recovery_;  // written while opening, then only read
  bool closed_ GUARDED_BY(mu_) = false;
  base::Status stopped_ GUARDED_BY(mu_);
};

}  // namespace zorv::wal
