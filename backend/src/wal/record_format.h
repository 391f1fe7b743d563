// The byte layout of the log's files, little-endian throughout.
//
// Segment "<prefix>-<first index, 9+ digits>.wal": records of
//   L (4) | message index (8) | flags (1) | L stored bytes | CRC-32 IEEE (4)
// Flag bit 0 marks a stored form that is a compressed block.
//
// Index "<prefix>.index": 40-byte entries, one per record, in append order:
//   message index (8) | segment's first index (8) | segment number (4) |
//   byte offset (8) | L (4) | append time in Unix nanoseconds (8, signed)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorv::wal {

inline constexpr size_t kRecordHeaderSize = 13;
inline constexpr size_t kRecordFooterSize = 4;
inline constexpr size_t kRecordOverhead = kRecordHeaderSize + kRecordFooterSize;
inline constexpr size_t kIndexEntrySize = 40;
inline constexpr uint8_t kFlagCompressed = 0x01;

struct RecordHeader {
  uint32_t length = 0;
  uint64_t message_index = 0;
  uint8_t flags = 0;
};

struct IndexEntry {
  uint64_t message_index = 0;
  uint64_t file_start_index = 0;
  uint32_t file_number = 0;
  uint64_t byte_offset = 0;
  uint32_t message_size = 0;
  int64_t timestamp = 0;

  // Where the record after this one begins in the same segment.
  uint64_t RecordEnd() const { return byte_offset + message_size + kRecordOverhead; }
};

void EncodeRecordHeader(const RecordHeader& header, char out[kRecordHeaderSize]);
RecordHeader DecodeRecordHeader(const char in[kRecordHeaderSize]);
void EncodeUint32(uint32_t value, char out[4]);
uint32_t DecodeUint32(const char in[4]);
void EncodeIndexEntry(const IndexEntry& entry, char out[kIndexEntrySize]);
IndexEntry DecodeIndexEntry(const char in[kIndexEntrySize]);

// "<prefix>-%09d.wal" and "<prefix>.index".
std::string SegmentFileName(std::string_view prefix, uint64_t first_index);
std::string IndexFileName(std::string_view prefix);
// True for names "<prefix>-*.wal" (the star holding no '/').
bool IsSegmentFileName(std::string_view prefix, std::string_view name);

}  // namespace zorv::wal
