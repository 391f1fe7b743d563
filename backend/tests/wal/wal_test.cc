/*
 * Checks the log at two levels: through its own calls, and byte by byte in the segment and index
 * files it leaves in a temporary folder. The helpers open a log, read or overwrite whole files and
 * decode the index. Tests of damage follow one path: write records, close the log, change the
 * files by hand, then open again and see what is refused, cut off or kept. Several expected sizes
 * rest on a record taking 17 bytes more than its data.
 */
#include "wal/wal.h"

#include <gtest/gtest.h>
#include <snappy.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/env.h"
#include "support/temp_dir.h"
#include "wal/crc32.h"
#include "wal/record_format.h"

namespace zorv::wal {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Opens a writable log named msgs. A failed open is recorded as a test failure and gives null, so
// a caller that wants to stop there has to check the pointer itself.
std::unique_ptr<Wal> OpenLog(const std::string& dir, int mode = kCompressionSnappy,
                             uint64_t max_segment = kMaxSegmentSize) {
  auto wal = Wal::New(platform::Env::Default(), dir, "msgs", 0, mode, logging::Logger(), max_segment);
  EXPECT_TRUE(wal.ok()) << (wal.ok() ? "" : wal.error().message());
  return wal.ok() ? std::move(wal).value() : nullptr;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a wrong
// size in the caller's checks.
std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Decodes whole entries only: the loop ends once fewer than kIndexEntrySize bytes remain, so a
// partial entry at the end is ignored and never read past the buffer.
std::vector<IndexEntry> IndexEntries(const fs::path& path) {
  const std::string bytes = FileBytes(path);
  std::vector<IndexEntry> entries;
  for (size_t at = 0; at + kIndexEntrySize <= bytes.size(); at += kIndexEntrySize) {
    entries.push_back(DecodeIndexEntry(bytes.data() + at));
  }
  return entries;
}

TEST(Crc32Test, MatchesTheIeeeCheckValues) {
  // No input gives 0, which is also the checksum stored with an empty record.
  EXPECT_EQ(Crc32Ieee(""), 0u);
  EXPECT_EQ(Crc32Ieee("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32Ieee("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(WalTest, FirstRecordLayoutOnDiskIsExact) {
  TempDir dir;
  auto wal = OpenLog(dir.path(), kCompressionNone);
  ASSERT_TRUE(wal);
  auto index = wal->Append("hello");
  ASSERT_TRUE(index.ok());
  EXPECT_EQ(*index, 0u);
  ASSERT_TRUE(wal->Sync().ok());

  const std::string segment = FileBytes(fs::path(dir.path()) / "msgs-000000000.wal");
  // The 17 bytes are a 13-byte header before the data and a 4-byte checksum after it. So hello
  // lies at bytes 13 to 17 and its checksum at 18 to 21, 22 bytes in all.
  ASSERT_EQ(segment.size(), 5u + 17u);
  const RecordHeader header = DecodeRecordHeader(segment.data());
  EXPECT_EQ(header.length, 5u);
  EXPECT_EQ(header.message_index, 0u);
  EXPECT_EQ(header.flags, 0);
  EXPECT_EQ(segment.substr(13, 5), "hello");
  EXPECT_EQ(DecodeUint32(segment.data() + 18), Crc32Ieee("hello"));

  const auto entries = IndexEntries(fs::path(dir.path()) / "msgs.index");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message_index, 0u);
  EXPECT_EQ(entries[0].file_start_index, 0u);
  EXPECT_EQ(entries[0].file_number, 0u);
  EXPECT_EQ(entries[0].byte_offset, 0u);
  // The index holds the length of the data, 5, not the 22 bytes the record takes in the segment.
  EXPECT_EQ(entries[0].message_size, 5u);
  EXPECT_GT(entries[0].timestamp, 0);
}

TEST(WalTest, CompressedRecordsAreSnappyBlocksAndEmptyDataStaysPlain) {
  TempDir dir;
  auto wal = OpenLog(dir.path());
  const std::string data(4000, 'z');
  ASSERT_TRUE(wal->Append(data).ok());
  ASSERT_TRUE(wal->Append("").ok());
  ASSERT_TRUE(wal->Sync().ok());
  const std::string segment = FileBytes(fs::path(dir.path()) / "msgs-000000000.wal");
  const RecordHeader first = DecodeRecordHeader(segment.data());
  EXPECT_EQ(first.flags, kFlagCompressed);
  std::string block = segment.substr(13, first.length), plain;
  ASSERT_TRUE(snappy::Uncompress(block.data(), block.size(), &plain));
  EXPECT_EQ(plain, data);
  // The length in the header is that of the compressed block, not of the 4000 plain bytes, so the
  // second record starts after 13 header bytes, the block and 4 checksum bytes.
  const RecordHeader second = DecodeRecordHeader(segment.data() + 13 + first.length + 4);
  EXPECT_EQ(second.flags, 0);
  EXPECT_EQ(second.length, 0u);
  EXPECT_EQ(segment.size(), 13 + first.length + 4 + 17u);
  EXPECT_EQ(DecodeUint32(segment.data() + segment.size() - 4), 0u);
}

TEST(WalTest, RoundTripThroughReopenAndReadOnly) {
  TempDir dir;
  {
    // The inner block destroys the first log before the folder is opened again.
    auto wal = OpenLog(dir.path());
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(wal->Append("record " + std::to_string(i)).ok());
    ASSERT_TRUE(wal->Close().ok());
  }
  auto wal = OpenLog(dir.path());
  EXPECT_EQ(wal->GetStats().total_messages, 10u);
  EXPECT_TRUE(wal->recovery_report().clean());
  // A range that reaches past the end is cut to the records there are.
  auto all = wal->GetEntries(0, 100);
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 10u);
  EXPECT_EQ((*all)[7], "record 7");
  auto next = wal->Append("record 10");
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(*next, 10u);
  ASSERT_TRUE(wal->Close().ok());

  auto reader = Wal::NewReadOnly(platform::Env::Default(), dir.path(), "msgs", logging::Logger());
  EXPECT_TRUE(reader->IsReadOnly());
  auto last = reader->Read(10);
  ASSERT_TRUE(last.ok()) << last.error().message();
  EXPECT_EQ(*last, "record 10");
  EXPECT_EQ(reader->Append("x").error().message(), "WAL is in readonly mode");
  // Only Append is refused on a read-only log; these three succeed, so code that closes a log need
  // not ask which kind it has.
  EXPECT_TRUE(reader->Flush().ok());
  EXPECT_TRUE(reader->Sync().ok());
  EXPECT_TRUE(reader->Close().ok());
}

TEST(WalTest, ReopenContinuesAfterTheLastRecord) {
  TempDir dir;
  {
    auto wal = OpenLog(dir.path(), kCompressionNone);
    for (const char* data : {"a", "bb", "ccc"}) ASSERT_TRUE(wal->Append(data).ok());
    ASSERT_TRUE(wal->Close().ok());
  }
  auto wal = OpenLog(dir.path(), kCompressionNone);
  ASSERT_TRUE(wal->Append("dddd").ok());
  ASSERT_TRUE(wal->Sync().ok());
  const auto entries = IndexEntries(fs::path(dir.path()) / "msgs.index");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[3].message_index, 3u);
  // The records a, bb and ccc take 18, 19 and 20 bytes and start at 0, 18 and 37, so dddd has to
  // start at 57. A reopened log that began again at 0 would write over the first record.
  EXPECT_EQ(entries[3].byte_offset, entries[2].byte_offset + 3 + 17);
}

TEST(WalTest, ErrorsOfReadsAndRanges) {
  TempDir dir;
  auto wal = OpenLog(dir.path());
  EXPECT_EQ(wal->Read(0).error().message(), "message index 0 not found");
  // A reversed range is an error, while a valid range over an empty log gives an empty list.
  EXPECT_EQ(wal->GetEntries(5, 3).error().message(), "invalid range: from (5) > to (3)");
  auto none = wal->GetEntries(0, 3);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(wal->DeleteOldFiles(0).error().message(), "keepLatest must be positive");
}

TEST(WalTest, RotatesAtTheSegmentLimitAndDeletesOldSegments) {
  TempDir dir;
  // Each 10-byte record takes 27 bytes: three fit in 81 bytes, a fourth starts a new segment.
  auto wal = OpenLog(dir.path(), kCompressionNone, 81);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(wal->Append("0123456789").ok());
  auto files = wal->ListFiles();
  ASSERT_TRUE(files.ok());
  // Each segment is named after the index of its first record, so the names go up in steps of
  // three. The last one holds record 9 alone, hence the current size of 27.
  EXPECT_EQ(*files, (std::vector<std::string>{"msgs-000000000.wal", "msgs-000000003.wal", "msgs-000000006.wal",
                                              "msgs-000000009.wal"}));
  EXPECT_EQ(wal->GetStats().file_count, 4);
  EXPECT_EQ(wal->GetStats().current_file_size, 27u);
  ASSERT_TRUE(wal->Sync().ok());
  const auto entries = IndexEntries(fs::path(dir.path()) / "msgs.index");
  ASSERT_EQ(entries.size(), 10u);
  // Record 4 is the second in the segment that starts at 3: file number 1, as segments count from
  // 0, and offset 27, past record 3.
  EXPECT_EQ(entries[4].file_start_index, 3u);
  EXPECT_EQ(entries[4].file_number, 1u);
  EXPECT_EQ(entries[4].byte_offset, 27u);

  // The argument is how many of the newest segments stay: those starting at 0 and 3 go, those
  // starting at 6 and 9 remain.
  auto deleted = wal->DeleteOldFiles(2);
  ASSERT_TRUE(deleted.ok());
  EXPECT_EQ(*deleted, 2);
  EXPECT_EQ(wal->GetStats().file_count, 2);
  ASSERT_TRUE(wal->Close().ok());
  auto reader = Wal::NewReadOnly(platform::Env::Default(), dir.path(), "msgs", logging::Logger());
  // The index still lists record 0, so the read fails on opening its segment and not with the
  // not-found message. Comparing rfind from position 0 with 0 tests for a prefix.
  EXPECT_EQ(reader->Read(0).error().message().rfind("failed to open WAL file", 0), 0u);
  auto kept = reader->Read(6);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, "0123456789");
}

TEST(WalTest, AChangedStoredByteFailsTheChecksumOnceOutOfTheCache) {
  TempDir dir;
  {
    auto wal = OpenLog(dir.path(), kCompressionNone);
    ASSERT_TRUE(wal->Append("payload").ok());
    ASSERT_TRUE(wal->Close().ok());
  }
  const fs::path segment = fs::path(dir.path()) / "msgs-000000000.wal";
  std::string bytes = FileBytes(segment);
  // Byte 13 is the first one after the header. Flipping its lowest bit turns p into q and leaves
  // the length alone, so only the checksum can tell.
  bytes[13] ^= 0x01;
  WriteBytes(segment, bytes);
  auto reader = Wal::NewReadOnly(platform::Env::Default(), dir.path(), "msgs", logging::Logger());
  auto read = reader->Read(0);
  ASSERT_FALSE(read.ok());
  // The expected value is the checksum stored at append, the other the one computed over the
  // changed data, qayload.
  EXPECT_EQ(read.error().message(), "checksum mismatch: expected " + std::to_string(Crc32Ieee("payload")) + ", got " +
                                        std::to_string(Crc32Ieee(bytes.substr(13, 7))));
}

TEST(WalTest, ATornLastRecordIsCutOffAtReopen) {
  TempDir dir;
  {
    auto wal = OpenLog(dir.path(), kCompressionNone);
    for (const char* data : {"first", "second", "third"}) ASSERT_TRUE(wal->Append(data).ok());
    ASSERT_TRUE(wal->Close().ok());
  }
  // A crash in the middle of writing the third record: the index lists it,
  // the segment holds only part of it.
  const fs::path segment = fs::path(dir.path()) / "msgs-000000000.wal";
  const std::string bytes = FileBytes(segment);
  // The third record takes 5 + 17 = 22 bytes. Without its last 6 it keeps the header and three
  // bytes of data, and has lost the rest and the whole checksum.
  WriteBytes(segment, bytes.substr(0, bytes.size() - 6));

  auto wal = OpenLog(dir.path(), kCompressionNone);
  EXPECT_EQ(wal->recovery_report().dropped_entries, 1u);
  EXPECT_EQ(wal->GetStats().total_messages, 2u);
  EXPECT_EQ(wal->Read(2).error().message(), "message index 2 not found");
  // What remains is first with 22 bytes and second with 23. The 16 bytes left of the third record
  // are cut as well, and its index entry is dropped, so both files end at the same record.
  EXPECT_EQ(fs::file_size(segment), 22u + 23u);
  EXPECT_EQ(fs::file_size(fs::path(dir.path()) / "msgs.index"), 2 * kIndexEntrySize);

  auto next = wal->Append("again");
  ASSERT_TRUE(next.ok());
  // The index of the dropped record is given out again, which leaves no gap in the numbering.
  EXPECT_EQ(*next, 2u);
  ASSERT_TRUE(wal->Close().ok());
  auto reader = Wal::NewReadOnly(platform::Env::Default(), dir.path(), "msgs", logging::Logger());
  auto all = reader->GetEntries(0, 10);
  ASSERT_TRUE(all.ok()) << all.error().message();
  EXPECT_EQ(*all, (std::vector<std::string>{"first", "second", "again"}));
}

TEST(WalTest, SegmentBytesWithoutIndexEntriesAreCutAndStrayIndexBytesDropped) {
  TempDir dir;
  {
    auto wal = OpenLog(dir.path(), kCompressionNone);
    for (const char* data : {"one", "two"}) ASSERT_TRUE(wal->Append(data).ok());
    ASSERT_TRUE(wal->Close().ok());
  }
  const fs::path segment = fs::path(dir.path()) / "msgs-000000000.wal";
  const fs::path index = fs::path(dir.path()) / "msgs.index";
  WriteBytes(segment, FileBytes(segment) + std::string(30, 'x'));
  WriteBytes(index, FileBytes(index) + std::string(20, '\x07'));

  // The read-only open must count two messages despite the extra bytes and leave them in place, as
  // the writable open below still reports cutting all 30 and 20 of them.
  auto reader = Wal::NewReadOnly(platform::Env::Default(), dir.path(), "msgs", logging::Logger());
  EXPECT_EQ(reader->GetStats().total_messages, 2u);

  auto wal = OpenLog(dir.path(), kCompressionNone);
  EXPECT_EQ(wal->recovery_report().truncated_segment_bytes, 30u);
  EXPECT_EQ(wal->recovery_report().truncated_index_bytes, 20u);
  ASSERT_TRUE(wal->Append("three").ok());
  ASSERT_TRUE(wal->Close().ok());
  auto again = Wal::NewReadOnly(platform::Env::Default(), dir.path(), "msgs", logging::Logger());
  // Reading all three back shows that the new record and its index entry both went right after the
  // last whole ones.
  auto all = again->GetEntries(0, 10);
  ASSERT_TRUE(all.ok()) << all.error().message();
  EXPECT_EQ(*all, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(WalTest, ReadOnlyLogWithoutFilesIsEmpty) {
  TempDir dir;
  auto reader = Wal::NewReadOnly(platform::Env::Default(), fs::path(dir.path()) / "missing", "msgs", logging::Logger());
  EXPECT_EQ(reader->GetStats().total_messages, 0u);
  // A read-only open must not create the folder it was pointed at.
  EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "missing"));
}

}  // namespace
}  // namespace zorv::wal
