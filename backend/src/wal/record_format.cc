/*
 * Converts record headers, index entries and file names to their on-disk form and the first two
 * back. Put and Get move one integer byte by byte at fixed offsets, so struct padding and the
 * host's byte order do not reach the files.
 */
#include "wal/record_format.h"

#include <fmt/format.h>

namespace zorv::wal {
namespace {

void Put(uint64_t value, int bytes, char* out) {
  // The lowest byte goes first: 0x0102 in 4 bytes becomes 02 01 00 00.
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>(value >> (8 * i));
}

uint64_t Get(const char* in, int bytes) {
  uint64_t v = 0;
  // The cast to uint8_t keeps a byte such as 0xFF from being sign-extended where char is signed,
  // which would set all the higher bits.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(in[i]);
  return v;
}

}  // namespace

void EncodeRecordHeader(const RecordHeader& header, char out[kRecordHeaderSize]) {
  Put(header.length, 4, out);
  Put(header.message_index, 8, out + 4);
  out[12] = static_cast<char>(header.flags);
}

RecordHeader DecodeRecordHeader(const char in[kRecordHeaderSize]) {
  return {static_cast<uint32_t>(Get(in, 4)), Get(in + 4, 8), static_cast<uint8_t>(in[12])};
}

void EncodeUint32(uint32_t value, char out[4]) { Put(value, 4, out); }
uint32_t DecodeUint32(const char in[4]) { return static_cast<uint32_t>(Get(in, 4)); }

// The fields sit back to back at 0, 8, 16, 20, 28 and 32 and end at 40; DecodeIndexEntry must use
// the same offsets.
void EncodeIndexEntry(const IndexEntry& e, char out[kIndexEntrySize]) {
  Put(e.message_index, 8, out);
  Put(e.file_start_index, 8, out + 8);
  Put(e.file_number, 4, out + 16);
  Put(e.byte_offset, 8, out + 20);
  Put(e.message_size, 4, out + 28);
  Put(static_cast<uint64_t>(e.timestamp), 8, out + 32);
}

IndexEntry DecodeIndexEntry(const char in[kIndexEntrySize]) {
  IndexEntry e;
  e.message_index = Get(in, 8);
  e.file_start_index = Get(in + 8, 8);
  e.file_number = static_cast<uint32_t>(Get(in + 16, 4));
  e.byte_offset = Get(in + 20, 8);
  e.message_size = static_cast<uint32_t>(Get(in + 28, 4));
  e.timestamp = static_cast<int64_t>(Get(in + 32, 8));
  return e;
}

std::string SegmentFileName(std::string_view prefix, uint64_t first_index) {
  // Index 42 with prefix msgs gives msgs-000000042.wal; the zeros make text order match number
  // order for up to nine digits.
  return fmt::format("{}-{:09d}.wal", prefix, first_index);
}

std::string IndexFileName(std::string_view prefix) { return fmt::format("{}.index", prefix); }

bool IsSegmentFileName(std::string_view prefix, std::string_view name) {
  const std::string_view suffix = ".wal";
  // Tested first so that the indexing below stays inside the name.
  if (name.size() < prefix.size() + 1 + suffix.size()) return false;
  if (name.substr(0, prefix.size()) != prefix || name[prefix.size()] != '-') return false;
  if (name.substr(name.size() - suffix.size()) != suffix) return false;
  return name.find('/') == std::string_view::npos;
}

}  // namespace zorv::wal
