/*
 * Checks the text form of request ids and their order: a fixed id against its known encoding, then
 * generated ids for length, alphabet, uniqueness and sorting by time.
 */
#include <gtest/gtest.h>

#include <set>

#include "server/request_id.h"

namespace zorv::server {
namespace {

// Twelve bytes are 96 bits, which need 20 characters of five bits each, the last one only partly
// used.
TEST(RequestIdTest, EncodesTwelveBytesAsTwentyBase32HexCharacters) {
  const RequestIdBytes id = {0x4d, 0x88, 0xe1, 0x5b, 0x60, 0xf4, 0x86, 0xe4, 0x28, 0x41, 0x2d, 0xc9};
  EXPECT_EQ(EncodeRequestId(id), "9m4e2mr0ui3e8a215n4g");
}

TEST(RequestIdTest, IdsAreUniqueAndSortByTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = NewRequestId();
    ASSERT_EQ(id.size(), 20u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdefghijklmnopqrstuv"), std::string::npos);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);

  RequestIdBytes earlier = NewRequestIdBytes();
  RequestIdBytes later = earlier;
  // The same machine, process and counter one second later.
  const uint32_t seconds = (uint32_t{earlier[0]} << 24 | uint32_t{earlier[1]} << 16 |
                            uint32_t{earlier[2]} << 8 | earlier[3]) + 1;
  // The seconds go back with the highest byte first, so a carry out of the last byte, as from 0xFF
  // to 0x100, lands in the byte before it.
  later[0] = static_cast<uint8_t>(seconds >> 24);
  later[1] = static_cast<uint8_t>(seconds >> 16);
  later[2] = static_cast<uint8_t>(seconds >> 8);
  later[3] = static_cast<uint8_t>(seconds);
  later[11] = 0;  // a smaller counter must not matter
  later[10] = 0;
  later[9] = 0;
  // Strings compare from the left, so the time bytes decide before the zeroed counter is reached.
  EXPECT_LT(EncodeRequestId(earlier), EncodeRequestId(later));
}

}  // namespace
}  // namespace zorv::server
