/*
 * Converts between plain bytes and the snappy framing format. Both directions work on whole
 * buffers in memory: the encoder cuts the data into blocks and writes one chunk for each, and the
 * decoder walks the chunks, checks them and joins their blocks. They share the stream identifier,
 * the block limit and MaskedCrc, so a change to one of these affects both sides.
 */
#include "natsutil/snappy_stream.h"

#include <snappy.h>

#include <array>
#include <cstdint>

namespace zorv::natsutil {
namespace {

// The length is given because the literal holds zero bytes, at which a plain C string would end.
// The first four bytes are a chunk header (type ff, length 6), the rest its body.
constexpr std::string_view kStreamIdentifier("\xff\x06\x00\x00sNaPpY", 10);
constexpr size_t kMaxBlock = 65536;

// The table holds the CRC of each byte value for the bit-reversed Castagnoli polynomial; it is
// built once, on first use.
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

// The format stores the CRC rotated right by 15 bits plus a constant, modulo 2^32, and takes it
// over the uncompressed bytes.
uint32_t MaskedCrc(std::string_view data) {
  uint32_t crc = Crc32c(data);
  return ((crc >> 15) | (crc << 17)) + 0xa282ead8u;
}

uint32_t ReadLE32(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  // The top byte is widened first, since shifting it as an int could reach the sign bit.
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void AppendLE(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

uint32_t Crc32c(std::string_view data) {
  const auto& table = CrcTable();
  uint32_t crc = 0xffffffffu;
  for (unsigned char c : data) crc = table[(crc ^ c) & 0xff] ^ (crc >> 8);
  return crc ^ 0xffffffffu;
}

base::Result<std::string> DecodeSnappyStream(std::string_view data) {
  std::string out;
  bool seen_identifier = false;
  size_t pos = 0;
  while (pos < data.size()) {
    if (data.size() - pos < 4) return base::Error("snappy: corrupt input: truncated chunk header");
    auto type = static_cast<unsigned char>(data[pos]);
    size_t length = static_cast<unsigned char>(data[pos + 1]) |
                    (static_cast<unsigned char>(data[pos + 2]) << 8) |
                    (static_cast<size_t>(static_cast<unsigned char>(data[pos + 3])) << 16);
    pos += 4;
    // pos is at most data.size(), so the subtraction cannot wrap; pos + length is not formed
    // before the check.
    if (data.size() - pos < length) return base::Error("snappy: corrupt input: truncated chunk");
    std::string_view chunk = data.substr(pos, length);
    pos += length;
    if (type == 0xff) {
      // The header is already consumed, so only the six-byte body is compared. The identifier may
      // come again later, as in joined streams.
      if (chunk != kStreamIdentifier.substr(4))
        return base::Error("snappy: corrupt input: bad stream identifier");
      seen_identifier = true;
      continue;
    }
    if (!seen_identifier) return base::Error("snappy: corrupt input: missing stream identifier");
    if (type == 0x00 || type == 0x01) {
      if (chunk.size() < 4) return base::Error("snappy: corrupt input: chunk too short");
      uint32_t expected = ReadLE32(chunk.data());
      std::string_view body = chunk.substr(4);
      std::string block;
      if (type == 0x00) {
        size_t n = 0;
        // The announced length is checked before decompressing, so a small chunk cannot demand a
        // huge block.
        if (!snappy::GetUncompressedLength(body.data(), body.size(), &n) || n > kMaxBlock ||
            !snappy::Uncompress(body.data(), body.size(), &block)) {
          return base::Error("snappy: corrupt input");
        }
      } else {
        block.assign(body);
      }
      if (MaskedCrc(block) != expected) return base::Error("snappy: corrupt input: checksum mismatch");
      out += block;
    } else if (type >= 0x02 && type <= 0x7f) {
      return base::Error("snappy: unsupported chunk type");
    }
    // 0x80..0xfe: skippable chunks and padding.
  }
  return out;
}

std::string EncodeSnappyStream(std::string_view data) {
  std::string out(kStreamIdentifier);
  // Empty input still passes once and yields a chunk with an empty block. 70000 bytes give two
  // chunks, of 65536 and 4464 bytes before compression.
  for (size_t pos = 0; pos < data.size() || (pos == 0 && data.empty()); pos += kMaxBlock) {
    std::string_view block = data.substr(pos, kMaxBlock);
    std::string compressed;
    snappy::Compress(block.data(), block.size(), &compressed);
    out.push_back('\x00');
    // The chunk length counts the four CRC bytes as well as the compressed data.
    AppendLE(out, static_cast<uint32_t>(compressed.size() + 4), 3);
    AppendLE(out, MaskedCrc(block), 4);
    out += compressed;
    if (data.empty()) break;
  }
  return out;
}

}  // namespace zorv::natsutil
