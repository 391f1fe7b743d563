// MessagePack in the exact byte forms stored records need: 64-bit integers
// in their fixed signed form, binaries, ordered maps and the timestamp
// extension. (nlohmann's writer always picks the shortest integer form.)
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zorv::base {

// Appends MessagePack values to a byte string.
class MsgpackWriter {
 public:
  void Nil();
  void Bool(bool value);
  // Always the 9-byte signed 64-bit form (0xd3).
  void FixedInt64(int64_t value);
  void String(std::string_view value);
  void Binary(std::string_view value);
  void ArrayHeader(uint32_t size);
  void MapHeader(uint32_t size);
  // The timestamp extension (type -1) in the smallest of its three forms.
  void Timestamp(int64_t seconds, uint32_t nanoseconds);

  const std::string& bytes() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void Byte(uint8_t b) { out_.push_back(static_cast<char>(b)); }
  void BigEndian(uint64_t value, int bytes);
  std::string out_;
};

// One decoded value. Map keys must be strings.
struct MsgpackValue {
  enum class Type { kNil, kBool, kInt, kFloat, kString, kBinary, kArray, kMap, kExtension };
  Type type = Type::kNil;
  bool boolean = false;
  int64_t integer = 0;  // also unsigned values up to INT64_MAX
  double number = 0;
  std::string bytes;  // string, binary or extension data
  int8_t extension_type = 0;
  std::vector<MsgpackValue> items;    // array items, or map values
  std::vector<std::string> map_keys;  // map keys, parallel to items

  const MsgpackValue* Find(std::string_view key) const;
};

// Decodes exactly one value that fills the whole input.
Result<MsgpackValue> DecodeMsgpack(std::string_view data);

// A timestamp extension value as seconds and nanoseconds since the epoch.
struct MsgpackTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};
Result<MsgpackTime> DecodeMsgpackTimestamp(const MsgpackValue& value);

}  // namespace zorv::base
