// The texts of bucket configurations: the two size readings, durations and
// the names that become subject tokens.
#include <gtest/gtest.h>

#include <string>

#include "kv/names.h"
#include "kv/size_text.h"

namespace zorv::kv {
namespace {

// Empty, blank and negative texts come out as -1 while "0" stays 0, so a caller can tell the two
// apart.
TEST(SizeTextTest, CreateReadsPowersOf1024AndRefusesFractions) {
  struct Case {
    std::string text;
    int64_t bytes;
  };
  // Units are powers of 1024 in either letter case: "100MB" is 100 * 1024 * 1024 = 104857600.
  // "5KB!x" still reads as 5 * 1024 = 5120, although "5KBextra" is refused below.
  const Case accepted[] = {
      {"", -1},           {"   ", -1},       {"-5", -1},          {"-1", -1},        {"0", 0},
      {"12345", 12345},   {"100MB", 104857600}, {"100mb", 104857600}, {"1K", 1024},  {"2kib", 2048},
      {"3G", 3221225472}, {"1TB", 1099511627776}, {" 7M ", 7340032}, {"5KB!x", 5120},
  };
  for (const Case& c : accepted) {
    auto bytes = ParseStringAsBytes(c.text);
    ASSERT_TRUE(bytes.ok()) << c.text << ": " << bytes.error().message();
    EXPECT_EQ(*bytes, c.bytes) << c.text;
  }
  const std::string rule = "bytes must end with K, KB, M, MB, G, GB, T or TB";
  struct Refusal {
    std::string text;
    std::string message;
  };
  // The wording depends on how far the text reads: "value" when no whole number stands before a
  // unit (1.5GB, GB), "specification" when a whole number leads but what follows is not accepted.
  const Refusal refused[] = {
      {"1.5GB", "invalid bytes value 1.5GB: " + rule},
      {"GB", "invalid bytes value GB: " + rule},
      {"10B", "invalid bytes specification 10B: " + rule},
      {"100 MB", "invalid bytes specification 100 MB: " + rule},
      {"5KBextra", "invalid bytes specification 5KBextra: " + rule},
  };
  for (const Refusal& r : refused) {
    auto bytes = ParseStringAsBytes(r.text);
    ASSERT_FALSE(bytes.ok()) << r.text;
    EXPECT_EQ(bytes.error().message(), r.message);
  }
}

TEST(SizeTextTest, PreviewReadsDecimalAndBinaryUnits) {
  struct Case {
    std::string text;
    uint64_t bytes;
  };
  // Here MB is 1000 * 1000 and MiB 1024 * 1024, so the same "100MB" gives 100000000, not
  // 104857600. 9007199254740993 is 2^53 + 1, which a double cannot hold; a reading through
  // floating point would end in 992.
  const Case accepted[] = {
      {"100MB", 100000000},  {"100MiB", 104857600}, {"1.5GB", 1500000000}, {"1,000", 1000},
      {"42", 42},            {"42 b", 42},          {"2 kib", 2048},       {"1e", 1000000000000000000},
      {"0.5k", 500},         {"9007199254740993", 9007199254740993},
      {"18446744073709551615", 18446744073709551615u},       {"9007199254740993b", 9007199254740993},
  };
  for (const Case& c : accepted) {
    auto bytes = ParseByteSize(c.text);
    ASSERT_TRUE(bytes.ok()) << c.text << ": " << bytes.error().message();
    EXPECT_EQ(*bytes, c.bytes) << c.text;
  }
  EXPECT_EQ(ParseByteSize("12 parsecs").error().message(), "unhandled size name: parsecs");
  // 20 * 2^60 is past the 64-bit limit of 16 * 2^60.
  EXPECT_EQ(ParseByteSize("20EiB").error().message(), "too large: 20EiB");
  EXPECT_EQ(ParseByteSize("18446744073709551616").error().message(), "too large: 18446744073709551616");
  EXPECT_FALSE(ParseByteSize("-1").ok());
  EXPECT_FALSE(ParseByteSize("MB").ok());
}

TEST(NamesTest, BucketNamesKeysAndFiltersAreCheckedBeforeUse) {
  for (const char* bucket : {"orders", "A-b_9"}) EXPECT_TRUE(ValidateBucketName(bucket).ok()) << bucket;
  // A dot would split the bucket into two subject tokens, and * and > are wildcards.
  for (const char* bucket : {"", "a.b", "a b", "a*", ">", "a/b"}) {
    EXPECT_FALSE(ValidateBucketName(bucket).ok()) << bucket;
  }
  for (const char* key : {"a", "a.b", "x/y=z_1-2", "A.B.C"}) EXPECT_TRUE(ValidateKey(key).ok()) << key;
  for (const char* key : {"", ".a", "a.", "a b", "a*", "a>", "ü"}) EXPECT_FALSE(ValidateKey(key).ok()) << key;
  for (const char* filter : {">", "*", "a.*", "a.>", "a.b", "*.x.>"}) {
    EXPECT_TRUE(ValidateKeyFilter(filter).ok()) << filter;
  }
  // In a filter, * must be a whole token and > the last one, which rules out "a*b" and ">.a".
  for (const char* filter : {"", "a..b", ">.a", "a b", "a.", "a*b"}) {
    EXPECT_FALSE(ValidateKeyFilter(filter).ok()) << filter;
  }
  EXPECT_EQ(StreamName("b"), "KV_b");
  EXPECT_EQ(BucketOfStream("KV_b"), "b");
  EXPECT_EQ(BucketOfStream("KV_"), "");
  EXPECT_EQ(KeySubject("b", "k.1"), "$KV.b.k.1");
}

}  // namespace
}  // namespace zorv::kv
