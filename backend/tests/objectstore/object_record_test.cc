// Object records, digests and times as the object-store protocol writes them.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "base/rfc3339.h"
#include <vector>

#include "objectstore/digest.h"
#include "objectstore/names.h"
#include "objectstore/object_info.h"
#include "platform/env.h"

namespace zorv::objectstore {
namespace {

using std::chrono::system_clock;

// ordered_json keeps keys in the order of the text; the plain json type sorts them by name and
// would hide a wrong order.
std::vector<std::string> KeysOf(const std::string& json_text) {
  std::vector<std::string> keys;
  auto doc = nlohmann::ordered_json::parse(json_text);
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  return keys;
}

TEST(ObjectRecordTest, WritesTheProtocolKeysInOrderAndLeavesEmptyOnesOut) {
  ObjectInfo info;
  info.name = "a/b.txt";
  info.bucket = "B";
  info.nuid = "N";
  info.size = 3;
  info.chunks = 1;
  info.digest = "SHA-256=x";
  // mtime was not set above but is written all the same, whereas the empty description, headers,
  // metadata and options and a false deleted flag leave no key.
  EXPECT_EQ(KeysOf(EncodeMetaRecord(info)),
            (std::vector<std::string>{"name", "bucket", "nuid", "size", "mtime", "chunks", "digest"}));

  info.description = "d";
  info.headers = {{"Content-Type", {"text/plain"}}};
  info.metadata = {{"owner", "ops"}};
  info.options = ObjectMetaOptions{ObjectLink{"other", "x"}, 1024};
  info.deleted = true;
  std::string text = EncodeMetaRecord(info);
  EXPECT_EQ(KeysOf(text), (std::vector<std::string>{"name", "description", "headers", "metadata", "options", "bucket",
                                                    "nuid", "size", "mtime", "chunks", "digest", "deleted"}));
  // Key order was checked above, so the plain json type is enough for the values.
  auto doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["headers"]["Content-Type"], nlohmann::json::array({"text/plain"}));
  EXPECT_EQ(doc["options"], nlohmann::json::parse(R"({"link":{"bucket":"other","name":"x"},"max_chunk_size":1024})"));
}

TEST(ObjectRecordTest, ReadsRecordsOtherClientsWrite) {
  // The zero time and an options object without a link, as written by a
  // client that leaves mtime to the reader.
  auto info = DecodeMetaRecord(R"({"name":"docs/r.txt","description":"report",
      "headers":{"Content-Type":["text/plain"],"X-Two":["a","b"]},"options":{"max_chunk_size":131072},
      "bucket":"B","nuid":"ABC","size":300000,"mtime":"0001-01-01T00:00:00Z","chunks":3,
      "digest":"SHA-256=abc="})");
  // The zero year-1 mtime must not make the record unreadable.
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(info->name, "docs/r.txt");
  EXPECT_EQ(info->description, "report");
  EXPECT_EQ(info->headers.at("X-Two"), (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(info->options.has_value());
  EXPECT_FALSE(info->options->link.has_value());
  EXPECT_EQ(info->options->max_chunk_size, 131072u);
  EXPECT_EQ(info->size, 300000u);
  EXPECT_EQ(info->chunks, 3u);
  EXPECT_FALSE(info->deleted);

  // A deletion record may lack mtime and digest; the missing digest reads as an empty string.
  auto deleted = DecodeMetaRecord(R"({"name":"x","bucket":"B","nuid":"N","size":0,"chunks":0,"deleted":true})");
  ASSERT_TRUE(deleted.ok());
  EXPECT_TRUE(deleted->deleted);
  EXPECT_TRUE(deleted->digest.empty());

  // Text that isn't JSON, a field of the wrong type and a document that isn't an object each give
  // an error result.
  EXPECT_FALSE(DecodeMetaRecord("not json").ok());
  EXPECT_FALSE(DecodeMetaRecord(R"({"name":"x","size":"big"})").ok());
  EXPECT_FALSE(DecodeMetaRecord(R"(["x"])").ok());
}

TEST(ObjectRecordTest, RoundTripsThroughItsOwnText) {
  ObjectInfo info;
  info.name = "n";
  info.bucket = "B";
  info.nuid = "N";
  info.size = 5;
  info.chunks = 1;
  info.digest = "SHA-256=d";
  // The fraction uses all nine digits, so a writer or reader that cut it to milliseconds or
  // microseconds would fail the comparison below.
  info.mtime = system_clock::time_point(std::chrono::seconds(1700000000)) + std::chrono::nanoseconds(123456789);
  auto back = DecodeMetaRecord(EncodeMetaRecord(info));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->mtime, info.mtime);
  // Comparing the texts as well covers the fields that have no check of their own here.
  EXPECT_EQ(EncodeMetaRecord(*back), EncodeMetaRecord(info));
}

TEST(ObjectRecordTest, ParsesServerTimes) {
  struct Case {
    std::string text;
    int64_t unix_nanos;
  };
  // A fraction is read from the left, so ".5" is 500000000 nanoseconds. The offset is subtracted
  // to reach UTC: 23:13:20+01:00 and 21:13:20-01:00 both mean 22:13:20Z.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2023-11-14T22:13:20.5Z", 1700000000500000000},
      {"2023-11-14T22:13:20.123456789Z", 1700000000123456789},
      {"2023-11-14T23:13:20+01:00", 1700000000000000000},
      {"2023-11-14T21:13:20.000000001-01:00", 1700000000000000001},
  };
  for (const auto& c : cases) {
    auto time = base::ParseRfc3339(c.text);
    ASSERT_TRUE(time.ok()) << c.text;
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::nanoseconds>(time->time_since_epoch()).count(), c.unix_nanos)
        << c.text;
  }
  // Refused are a missing time, a missing zone, a point without digits and a space in place of the
  // "T".
  for (const char* bad : {"", "2023-11-14", "2023-11-14T22:13:20", "2023-11-14T22:13:20.Z", "2023-11-14 22:13:20Z"}) {
    EXPECT_FALSE(base::ParseRfc3339(bad).ok()) << bad;
  }
}

TEST(ObjectRecordTest, DigestsAreSha256InPaddedBase64Url) {
  Sha256 sha;
  // Feeding "a" and then "bc" must give the digest of "abc", since a transfer hashes its data
  // piece by piece.
  sha.Update("a");
  sha.Update("bc");
  std::string raw = sha.Finish();
  EXPECT_EQ(DigestText(raw), "SHA-256=ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0=");
  // Writing uses one form, the URL-safe alphabet with padding, but matching is lenient: it also
  // takes "+" and "/", a lower-case prefix and missing padding.
  EXPECT_EQ(DigestMatches("SHA-256=ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0=", raw).value(), true);
  EXPECT_EQ(DigestMatches("SHA-256=ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=", raw).value(), true);
  EXPECT_EQ(DigestMatches("sha-256=ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0", raw).value(), true);
  // A well-formed digest of other data gives the value false, while an unsupported algorithm or
  // undecodable text gives an error, so callers can tell a mismatch from an unreadable digest.
  EXPECT_EQ(DigestMatches("SHA-256=47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU=", raw).value(), false);
  EXPECT_FALSE(DigestMatches("MD5=abc", raw).ok());
  EXPECT_FALSE(DigestMatches("SHA-256=***", raw).ok());
}

TEST(ObjectRecordTest, NamesFollowTheProtocol) {
  EXPECT_EQ(StreamName("B"), "OBJ_B");
  // Only the first "OBJ_" is removed, so a bucket whose own name starts with it survives. The bare
  // prefix names no bucket.
  EXPECT_EQ(BucketOfStream("OBJ_OBJ_x"), "OBJ_x");
  EXPECT_EQ(BucketOfStream("ORDERS"), std::nullopt);
  EXPECT_EQ(BucketOfStream("OBJ_"), std::nullopt);
  EXPECT_EQ(ChunkSubject("B", "N1"), "$O.B.C.N1");
  // Object names may hold dots and spaces, which have a meaning in subjects, so they are encoded
  // as one base64url token. The 9 bytes of "a/b c.txt" give 12 characters without padding; the 2
  // bytes of "fo" need one "=".
  EXPECT_EQ(MetaSubject("B", "a/b c.txt"), "$O.B.M.YS9iIGMudHh0");
  EXPECT_EQ(MetaSubject("B", "fo"), "$O.B.M.Zm8=");
  // A bucket name goes into stream names and subjects unencoded, hence the refusal of separators
  // and wildcards.
  for (const char* bad : {"", "a.b", "a b", "a*", "a>", "a/b"}) EXPECT_FALSE(ValidateBucketName(bad).ok()) << bad;
  for (const char* good : {"a", "A-b_9"}) EXPECT_TRUE(ValidateBucketName(good).ok()) << good;
  auto nuid = NewNuid(platform::Env::Default());
  ASSERT_TRUE(nuid.ok());
  EXPECT_EQ(nuid->size(), 22u);
  // Chunk subjects are built from this id, so two calls must not return the same one.
  EXPECT_NE(*nuid, *NewNuid(platform::Env::Default()));
}

}  // namespace
}  // namespace zorv::objectstore
