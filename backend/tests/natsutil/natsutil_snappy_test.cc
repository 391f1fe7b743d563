/*
 * Checks the snappy framing code by round trips, by streams put together by hand, and by damage.
 * What the encoder writes must decode to the same bytes, and damaged copies must come back as
 * errors.
 */
#include <gtest/gtest.h>

#include <string>

#include "natsutil/snappy_stream.h"

namespace zorv::natsutil {
namespace {

// The length is given because the text holds zero bytes, where a plain C string would end: 4
// header bytes + 6 of name = 10.
const std::string kIdentifier("\xff\x06\x00\x00sNaPpY", 10);

// Frames data as one chunk of type 1. The three-byte length, low byte first, also counts the four
// checksum bytes: "hello " gives 6 + 4 = 10, written 0a 00 00.
std::string UncompressedChunk(const std::string& data) {
  uint32_t crc = Crc32c(data);
  uint32_t masked = ((crc >> 15) | (crc << 17)) + 0xa282ead8u;
  std::string out;
  out.push_back('\x01');
  size_t len = data.size() + 4;
  out.push_back(static_cast<char>(len & 0xff));
  out.push_back(static_cast<char>((len >> 8) & 0xff));
  out.push_back(static_cast<char>((len >> 16) & 0xff));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((masked >> (8 * i)) & 0xff));
  return out + data;
}

TEST(SnappyStreamTest, Crc32cKnownValue) { EXPECT_EQ(Crc32c("123456789"), 0xE3069283u); }

TEST(SnappyStreamTest, RoundTripAndMixedChunks) {
  // The framing format allows at most 65536 bytes of data in a chunk, so this needs at least four.
  std::string big(200000, 'x');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  for (const std::string& data : {std::string(), std::string("{\"server\":{}}"), big}) {
    auto decoded = DecodeSnappyStream(EncodeSnappyStream(data));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message();
    EXPECT_EQ(*decoded, data);
  }
  // Identifier, an uncompressed chunk, padding, a skippable chunk, then a
  // compressed stream body (its identifier repeated is allowed).
  std::string stream = kIdentifier + UncompressedChunk("hello ") + std::string("\xfe\x02\x00\x00..", 6) +
                       std::string("\x80\x01\x00\x00z", 5) + EncodeSnappyStream("world");
  auto decoded = DecodeSnappyStream(stream);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  EXPECT_EQ(*decoded, "hello world");
}

TEST(SnappyStreamTest, DamagedStreamsFail) {
  std::string good = EncodeSnappyStream("some reply payload that is long enough");
  std::string bad_crc = good;
  // The identifier takes 10 bytes and the chunk header 4, so this is the first checksum byte.
  bad_crc[kIdentifier.size() + 4] ^= 0x55;
  std::string bad_body = good;
  bad_body[bad_body.size() - 3] ^= 0x55;
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"checksum", bad_crc},
      {"body", bad_body},
      {"truncated", good.substr(0, good.size() - 2)},
      {"no identifier", good.substr(kIdentifier.size())},
      {"reserved chunk", kIdentifier + std::string("\x02\x01\x00\x00x", 5)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(DecodeSnappyStream(c.data).ok()) << c.name;
  }
}

}  // namespace
}  // namespace zorv::natsutil
