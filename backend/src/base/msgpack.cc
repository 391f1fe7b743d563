/*
 * Writes MessagePack values by appending to one byte string, and decodes such bytes into a tree of
 * MsgpackValue. A container header carries just a count, so the caller must follow it with that
 * many items, or key and value pairs. Decoding recurses through one Decoder, whose position moves
 * forward over the input, and the first error ends the whole decode. Timestamps are written
 * directly but read in two steps, first as a raw extension and then by DecodeMsgpackTimestamp.
 */
#include "base/msgpack.h"

#include <cstring>

namespace zorv::base {

void MsgpackWriter::BigEndian(uint64_t value, int bytes) {
  // The cast keeps the low 8 bits of each shift, highest byte first: 0x0102 in two bytes goes out
  // as 01 02.
  for (int i = bytes - 1; i >= 0; --i) Byte(static_cast<uint8_t>(value >> (8 * i)));
}

void MsgpackWriter::Nil() { Byte(0xc0); }
void MsgpackWriter::Bool(bool value) { Byte(value ? 0xc3 : 0xc2); }

void MsgpackWriter::FixedInt64(int64_t value) {
  Byte(0xd3);
  BigEndian(static_cast<uint64_t>(value), 8);
}

void MsgpackWriter::String(std::string_view value) {
  const size_t n = value.size();
  if (n < 32) {
    // Short lengths sit in the tag's low five bits, so "abc" starts with 0xa3.
    Byte(static_cast<uint8_t>(0xa0 | n));
  } else if (n <= 0xFF) {
    Byte(0xd9), BigEndian(n, 1);
  } else if (n <= 0xFFFF) {
    Byte(0xda), BigEndian(n, 2);
  } else {
    Byte(0xdb), BigEndian(n, 4);
  }
  out_.append(value);
}

void MsgpackWriter::Binary(std::string_view value) {
  const size_t n = value.size();
  if (n <= 0xFF) {
    Byte(0xc4), BigEndian(n, 1);
  } else if (n <= 0xFFFF) {
    Byte(0xc5), BigEndian(n, 2);
  } else {
    Byte(0xc6), BigEndian(n, 4);
  }
  out_.append(value);
}

void MsgpackWriter::ArrayHeader(uint32_t size) {
  if (size < 16) {
    Byte(static_cast<uint8_t>(0x90 | size));
  } else if (size <= 0xFFFF) {
    Byte(0xdc), BigEndian(size, 2);
  } else {
    Byte(0xdd), BigEndian(size, 4);
  }
}

void MsgpackWriter::MapHeader(uint32_t size) {
  if (size < 16) {
    Byte(static_cast<uint8_t>(0x80 | size));
  } else if (size <= 0xFFFF) {
    Byte(0xde), BigEndian(size, 2);
  } else {
    Byte(0xdf), BigEndian(size, 4);
  }
}

void MsgpackWriter::Timestamp(int64_t seconds, uint32_t nanoseconds) {
  // Seconds that are not negative and fit 34 bits leave 30 bits of an 8-byte word for the
  // nanoseconds; other values need the 12-byte form.
  if (seconds >= 0 && (static_cast<uint64_t>(seconds) >> 34) == 0) {
    if (nanoseconds == 0 && (static_cast<uint64_t>(seconds) >> 32) == 0) {
      Byte(0xd6), Byte(0xff), BigEndian(static_cast<uint64_t>(seconds), 4);
      return;
    }
    Byte(0xd7), Byte(0xff);
    // One second and one nanosecond pack to 0x0000000400000001.
    BigEndian((uint64_t{nanoseconds} << 34) | static_cast<uint64_t>(seconds), 8);
    return;
  }
  // Here the payload length is explicit, and the nanoseconds come before the seconds.
  Byte(0xc7), Byte(12), Byte(0xff);
  BigEndian(nanoseconds, 4);
  BigEndian(static_cast<uint64_t>(seconds), 8);
}

// Scans in stored order, so the first of duplicate keys wins. The result is null when the key is
// missing or the value is not a map, and otherwise points into this value.
const MsgpackValue* MsgpackValue::Find(std::string_view key) const {
  for (size_t i = 0; i < map_keys.size(); ++i) {
    if (map_keys[i] == key) return &items[i];
  }
  return nullptr;
}

namespace {

// Value, Array and Map call each other, so this bounds the stack that nested input can use. The
// outermost value has depth 0, and depth 64 is still accepted.
constexpr int kMaxDepth = 64;

class Decoder {
 public:
  explicit Decoder(std::string_view data) : data_(data) {}

  Result<MsgpackValue> Value(int depth) {
    if (depth > kMaxDepth) return Error("msgpack: nesting too deep");
    uint8_t tag;
    if (!Take(1, &tag)) return Truncated();
    MsgpackValue v;
    using T = MsgpackValue::Type;
    if (tag <= 0x7f) return Int(tag);
    // The signed cast yields the number the tag holds: 0xff is -1 and 0xe0 is -32.
    if (tag >= 0xe0) return Int(static_cast<int8_t>(tag));
    if ((tag & 0xe0) == 0xa0) return Bytes(T::kString, tag & 0x1f);
    if ((tag & 0xf0) == 0x90) return Array(tag & 0x0f, depth);
    if ((tag & 0xf0) == 0x80) return Map(tag & 0x0f, depth);
    uint64_t n = 0;
    switch (tag) {
      case 0xc0:
        return v;
      case 0xc2:
      case 0xc3:
        v.type = T::kBool;
        v.boolean = tag == 0xc3;
        return v;
      case 0xc4:
      case 0xc5:
      case 0xc6:
        // The tag's offset selects the width of the length field: 0xc5 gives 1 << 1, two bytes.
        if (!Number(1 << (tag - 0xc4), &n)) return Truncated();
        return Bytes(T::kBinary, n);
      case 0xd9:
      case 0xda:
      case 0xdb:
        if (!Number(1 << (tag - 0xd9), &n)) return Truncated();
        return Bytes(T::kString, n);
      case 0xcc:
      case 0xcd:
      case 0xce:
      case 0xcf:
        if (!Number(1 << (tag - 0xcc), &n)) return Truncated();
        // A larger value would turn negative in the signed integer field.
        if (n > static_cast<uint64_t>(INT64_MAX)) return Error("msgpack: unsigned integer out of range");
        return Int(static_cast<int64_t>(n));
      case 0xd0:
      case 0xd1:
      case 0xd2:
      case 0xd3: {
        const int size = 1 << (tag - 0xd0);
        if (!Number(size, &n)) return Truncated();
        if (size < 8) {
          const uint64_t sign = uint64_t{1} << (size * 8 - 1);
          // Extends the sign to 64 bits: the single byte 0xfe has bit 0x80 set, so all bits above
          // the low eight are filled and the result is -2.
          if (n & sign) n |= ~((sign << 1) - 1);
        }
        return Int(static_cast<int64_t>(n));
      }
      case 0xca: {
        if (!Number(4, &n)) return Truncated();
        float f;
        const uint32_t bits = static_cast<uint32_t>(n);
        // Copies the bit pattern; a plain assignment would convert the integer's numeric value
        // instead.
        std::memcpy(&f, &bits, 4);
        v.type = T::kFloat, v.number = f;
        return v;
      }
      case 0xcb: {
        if (!Number(8, &n)) return Truncated();
        std::memcpy(&v.number, &n, 8);
        v.type = T::kFloat;
        return v;
      }
      case 0xdc:
      case 0xdd:
        if (!Number(tag == 0xdc ? 2 : 4, &n)) return Truncated();
        return Array(n, depth);
      case 0xde:
      case 0xdf:
        if (!Number(tag == 0xde ? 2 : 4, &n)) return Truncated();
        return Map(n, depth);
      case 0xd4:
      case 0xd5:
      case 0xd6:
      case 0xd7:
      case 0xd8:
        // These tags imply the data length, from 1 to 16 bytes: 0xd6 gives 1 << 2, four.
        return Extension(uint64_t{1} << (tag - 0xd4));
      case 0xc7:
      case 0xc8:
      case 0xc9:
        if (!Number(1 << (tag - 0xc7), &n)) return Truncated();
        return Extension(n);
      default:
        // Only 0xc1 gets here.
        return Error("msgpack: invalid code");
    }
  }

  bool AtEnd() const { return pos_ == data_.size(); }

 private:
  static Error Truncated() { return Error("msgpack: unexpected end of data"); }

  bool Take(size_t n, uint8_t* first) {
    if (data_.size() - pos_ < n) return false;
    *first = static_cast<uint8_t>(data_[pos_]);
    pos_ += n;
    return true;
  }
  bool Number(int bytes, uint64_t* out) {
    if (data_.size() - pos_ < static_cast<size_t>(bytes)) return false;
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<uint8_t>(data_[pos_ + i]);
    pos_ += bytes;
    *out = v;
    return true;
  }
  static MsgpackValue Int(int64_t value) {
    MsgpackValue v;
    v.type = MsgpackValue::Type::kInt;
    v.integer = value;
    return v;
  }
  Result<MsgpackValue> Bytes(MsgpackValue::Type type, uint64_t n) {
    // Comparing with the bytes left, rather than adding n to pos_, cannot overflow.
    if (data_.size() - pos_ < n) return Truncated();
    MsgpackValue v;
    v.type = type;
    v.bytes.assign(data_.substr(pos_, n));
    pos_ += n;
    return v;
  }
  Result<MsgpackValue> Extension(uint64_t n) {
    uint8_t type;
    if (!Take(1, &type)) return Truncated();
    // The length n does not count the type byte, which has been consumed already.
    auto v = Bytes(MsgpackValue::Type::kExtension, n);
    if (v.ok()) v->extension_type = static_cast<int8_t>(type);
    return v;
  }
  Result<MsgpackValue> Array(uint64_t n, int depth) {
    if (n > data_.size() - pos_) return Truncated();  // every item takes a byte at least
    MsgpackValue v;
    v.type = MsgpackValue::Type::kArray;
    // The check above limits this to one slot per remaining byte, whatever count the header
    // claims.
    v.items.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
      auto item = Value(depth + 1);
      if (!item.ok()) return item.error();
      v.items.push_back(std::move(item).value());
    }
    return v;
  }
  Result<MsgpackValue> Map(uint64_t n, int depth) {
    // A pair takes at least two bytes, so this is just an early bound; a shortage it lets through
    // surfaces while the pairs are read.
    if (n > data_.size() - pos_) return Truncated();
    MsgpackValue v;
    v.type = MsgpackValue::Type::kMap;
    for (uint64_t i = 0; i < n; ++i) {
      auto key = Value(depth + 1);
      if (!key.ok()) return key.error();
      if (key->type != MsgpackValue::Type::kString) return Error("msgpack: map key is not a string");
      auto item = Value(depth + 1);
      if (!item.ok()) return item.error();
      // Both halves are stored only after both have decoded, which keeps map_keys and items
      // parallel for Find.
      v.map_keys.push_back(std::move(key->bytes));
      v.items.push_back(std::move(item).value());
    }
    return v;
  }

  std::string_view data_;
  size_t pos_ = 0;
};

uint64_t ReadBigEndian(std::string_view bytes, size_t from, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(bytes[from + i]);
  return v;
}

}  // namespace

Result<MsgpackValue> DecodeMsgpack(std::string_view data) {
  Decoder decoder(data);
  auto value = decoder.Value(0);
  if (!value.ok()) return value;
  if (!decoder.AtEnd()) return Error("msgpack: extra bytes after the value");
  return value;
}

// The payload length alone selects the layout: 4 bytes of seconds, 8 bytes packed, or 12 bytes
// with nanoseconds first.
Result<MsgpackTime> DecodeMsgpackTimestamp(const MsgpackValue& value) {
  if (value.type != MsgpackValue::Type::kExtension || value.extension_type != -1) {
    return Error("msgpack: value is not a timestamp");
  }
  const std::string& b = value.bytes;
  MsgpackTime t;
  if (b.size() == 4) {
    t.seconds = static_cast<int64_t>(ReadBigEndian(b, 0, 4));
  } else if (b.size() == 8) {
    const uint64_t v = ReadBigEndian(b, 0, 8);
    t.nanoseconds = static_cast<uint32_t>(v >> 34);
    t.seconds = static_cast<int64_t>(v & ((uint64_t{1} << 34) - 1));
  } else if (b.size() == 12) {
    t.nanoseconds = static_cast<uint32_t>(ReadBigEndian(b, 0, 4));
    t.seconds = static_cast<int64_t>(ReadBigEndian(b, 4, 8));
  } else {
    return Error("msgpack: invalid timestamp length");
  }
  // The 30-bit and 32-bit fields can both hold more than a full second, so the range is checked
  // after either layout.
  if (t.nanoseconds >= 1'000'000'000) return Error("msgpack: timestamp nanoseconds out of range");
  return t;
}

}  // namespace zorv::base
