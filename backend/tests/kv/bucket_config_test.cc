// Bucket configurations turned into the backing stream's configuration.
// The account information is a stand-in here (the real server's answer is
// covered by the route tests); it says which API level the server has.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kv/bucket_config.h"

namespace zorv::kv {
namespace {

using Json = nlohmann::json;

// A level of 0 leaves the "api" object out altogether, as in the answer of a server that reports
// no level.
AccountInfoFn AccountWithApiLevel(int level) {
  return [level]() -> base::Result<Json> {
    Json info = {{"memory", 0}};
    if (level > 0) info["api"] = {{"level", level}};
    return info;
  };
}

// A failed decode is recorded as a test failure and yields a default DTO, so callers can go on.
// Tests that expect decoding itself to fail call DecodeBucketConfigDTO directly.
BucketConfigDTO Decoded(const Json& body) {
  auto dto = DecodeBucketConfigDTO(OrderedJson(body));
  EXPECT_TRUE(dto.ok()) << body.dump() << ": " << (dto.ok() ? "" : dto.error().message());
  return dto.ok() ? *dto : BucketConfigDTO{};
}

base::Result<OrderedJson> Preview(const Json& body, int api_level = 0) {
  // The null means there is no current stream whose metadata could be carried over; the dry-run
  // test below passes one.
  auto config = KeyValueConfigForPreview(Decoded(body), nullptr);
  // An error of either step comes back through the same result, so a test can compare the message
  // without knowing which step refused.
  if (!config.ok()) return config.error();
  return PrepareKeyValueConfig(AccountWithApiLevel(api_level), *config);
}

base::Result<OrderedJson> Create(const Json& body) {
  auto config = KeyValueConfigForCreate(Decoded(body));
  if (!config.ok()) return config.error();
  return PrepareKeyValueConfig(AccountWithApiLevel(0), *config);
}

TEST(BucketConfigTest, DerivesTheStreamOfABucket) {
  auto stream = Preview({{"bucket", "orders"}, {"description", "d"}, {"ttl", "90s"}});
  ASSERT_TRUE(stream.ok()) << stream.error().message();
  EXPECT_EQ((*stream)["name"], "KV_orders");
  EXPECT_EQ((*stream)["subjects"], OrderedJson::array({"$KV.orders.>"}));
  EXPECT_EQ((*stream)["max_msgs_per_subject"], 1);
  // Limits the body leaves out become -1, not 0.
  EXPECT_EQ((*stream)["max_bytes"], -1);
  EXPECT_EQ((*stream)["max_msg_size"], -1);
  EXPECT_EQ((*stream)["num_replicas"], 1);
  EXPECT_EQ((*stream)["discard"], "new");
  // Durations are in nanoseconds: 90 s is 90 * 10^9.
  EXPECT_EQ((*stream)["max_age"], 90000000000);
  // The duplicate window follows the TTL while that is short. At 90 s both are equal; the 10 m
  // below would give 600 * 10^9, but the window stops at two minutes, 120 * 10^9.
  EXPECT_EQ((*stream)["duplicate_window"], 90000000000);
  EXPECT_EQ((*stream)["deny_delete"], true);
  EXPECT_EQ((*stream)["allow_rollup_hdrs"], true);
  EXPECT_EQ((*stream)["allow_direct"], true);
  EXPECT_EQ((*stream)["compression"], "none");
  EXPECT_FALSE(stream->contains("placement"));
  EXPECT_FALSE(stream->contains("allow_msg_ttl"));

  auto long_ttl = Preview({{"bucket", "orders"}, {"ttl", "10m"}});
  ASSERT_TRUE(long_ttl.ok());
  EXPECT_EQ((*long_ttl)["duplicate_window"], 120000000000);
}

TEST(BucketConfigTest, HistoryAndNamesAreLimited) {
  // 64 is the largest history accepted, and it becomes the number of messages kept per subject.
  EXPECT_EQ(Preview({{"bucket", "b"}, {"history", 64}}).value()["max_msgs_per_subject"], 64);
  EXPECT_EQ(Preview({{"bucket", "b"}, {"history", 65}}).error().message(), "nats: history limited to a max of 64");
  // A history of 65 decodes and is refused by a later step, whereas 300 does not get past
  // decoding.
  EXPECT_FALSE(DecodeBucketConfigDTO(OrderedJson{{"history", 300}}).ok());
  EXPECT_EQ(Preview({{"bucket", "a.b"}}).error().message(), "nats: invalid bucket name");
  EXPECT_EQ(Preview({{"bucket", ""}}).error().message(), "nats: invalid bucket name");
  EXPECT_EQ(DecodeBucketConfigDTO(OrderedJson{{"storage", "disk"}}).error().message(),
            "nats: can not unmarshal \"disk\"");
}

TEST(BucketConfigTest, SizesDifferBetweenCreateAndPreview) {
  // Create counts in powers of 1024, so 100MB is 100 * 1024 * 1024 = 104857600. Preview counts in
  // powers of 1000, so the same text gives 100 * 1000 * 1000.
  EXPECT_EQ(Create({{"bucket", "b"}, {"max_bucket_size", "100MB"}}).value()["max_bytes"], 104857600);
  EXPECT_EQ(Preview({{"bucket", "b"}, {"max_bucket_size", "100MB"}}).value()["max_bytes"], 100000000);
  EXPECT_EQ(Preview({{"bucket", "b"}, {"max_bucket_size", "1.5GB"}}).value()["max_bytes"], 1500000000);
  // Create takes no fractions: 1.5GB is refused although GB is among the units its message lists,
  // while preview reads it as 1.5 * 10^9.
  EXPECT_EQ(Create({{"bucket", "b"}, {"max_bucket_size", "1.5GB"}}).error().message(),
            "invalid max bucket size: invalid bytes value 1.5GB: bytes must end with K, KB, M, MB, G, GB, T or TB");
  // An explicit -1 is accepted by create and refused by preview. Blank text means no limit to
  // both.
  EXPECT_EQ(Create({{"bucket", "b"}, {"max_value_size", "-1"}}).value()["max_msg_size"], -1);
  EXPECT_EQ(Create({{"bucket", "b"}, {"max_value_size", "  "}}).value()["max_msg_size"], -1);
  EXPECT_FALSE(Preview({{"bucket", "b"}, {"max_value_size", "-1"}}).ok());
  EXPECT_EQ(Preview({{"bucket", "b"}, {"max_value_size", "  "}}).value()["max_msg_size"], -1);
  // Preview has a second, defaulted parameter, so its address has another type than that of
  // Create. The lambda hides that parameter, and the unary plus turns it into a plain function
  // pointer; without it the list would have no common type to deduce.
  for (auto* convert : {&Create, +[](const Json& body) { return Preview(body); }}) {
    // 3GB is over the limit in either reading, 3 * 1024^3 or 3 * 1000^3, so both conversions must
    // give the same error.
    EXPECT_EQ(convert({{"bucket", "b"}, {"max_value_size", "3GB"}}).error().message(),
              "max value size exceeds maximum allowed value of 2GB");
  }
}

TEST(BucketConfigTest, CreateAlwaysPlacesAndPreviewOnlyWhenAsked) {
  // Create writes a placement even though the body names neither cluster nor tags.
  EXPECT_EQ(Create({{"bucket", "b"}}).value()["placement"], OrderedJson({{"cluster", ""}}));
  // A blank cluster counts as not asked for, while tags alone are enough to bring the placement
  // in.
  EXPECT_FALSE(Preview({{"bucket", "b"}, {"cluster", " "}}).value().contains("placement"));
  EXPECT_EQ(Preview({{"bucket", "b"}, {"tags", {"x", "y"}}}).value()["placement"],
            OrderedJson({{"cluster", ""}, {"tags", {"x", "y"}}}));
}

TEST(BucketConfigTest, MirrorAndSourcesNameBuckets) {
  auto mirror = Preview({{"bucket", "copy"}, {"mirror_name", "orders"}, {"mirror_domain", "hub"}});
  ASSERT_TRUE(mirror.ok());
  // A mirror takes its messages from another stream, so it must not list subjects of its own.
  EXPECT_FALSE(mirror->contains("subjects"));
  // The bucket name gains the stream prefix, and the domain becomes part of the API prefix: hub
  // gives $JS.hub.API.
  EXPECT_EQ((*mirror)["mirror"], OrderedJson({{"name", "KV_orders"}, {"external", {{"api", "$JS.hub.API"}}}}));
  EXPECT_EQ((*mirror)["mirror_direct"], true);

  // Names with or without the stream prefix name the same bucket.
  KeyValueConfig config;
  // Filled in directly, not through a form body, so that one source can carry the prefix already.
  config.bucket = "all";
  config.sources = {StreamSource{.name = "a"}, StreamSource{.name = "KV_b"}};
  auto sourced = PrepareKeyValueConfig(AccountWithApiLevel(0), config);
  ASSERT_TRUE(sourced.ok());
  // KV_b keeps its name instead of becoming KV_KV_b, and its subjects use the bare b. The
  // transform moves keys from $KV.b.> to $KV.all.>; without it they would stay under the source
  // bucket's subjects.
  EXPECT_EQ((*sourced)["sources"],
            OrderedJson::parse(R"([{"name":"KV_a","subject_transforms":[{"src":"$KV.a.>","dest":"$KV.all.>"}]},
                                   {"name":"KV_b","subject_transforms":[{"src":"$KV.b.>","dest":"$KV.all.>"}]}])"));
  // Names that would change the subjects they become part of are refused.
  EXPECT_EQ(Preview({{"bucket", "all"}, {"sources", {"a.>"}}}).error().message(), "nats: invalid bucket name");
  EXPECT_EQ(Preview({{"bucket", "all"}, {"mirror_name", "*"}}).error().message(), "nats: invalid bucket name");
  // The form's source names are bucket names.
  EXPECT_EQ(Preview({{"bucket", "all"}, {"sources", {"a"}}}).value()["sources"][0]["name"], "KV_a");
}

TEST(BucketConfigTest, LimitMarkersNeedApiLevelOne) {
  EXPECT_EQ(Preview({{"bucket", "b"}, {"limit_marker_ttl", "5s"}}, 0).error().message(),
            "nats: limit marker TTLs not supported by server");
  // The body is the one refused above, so the API level alone decides.
  auto marked = Preview({{"bucket", "b"}, {"limit_marker_ttl", "5s"}}, 1);
  ASSERT_TRUE(marked.ok());
  EXPECT_EQ((*marked)["allow_msg_ttl"], true);
  EXPECT_EQ((*marked)["subject_delete_marker_ttl"], 5000000000);
  // Create is run with level 0 here, yet the complaint is about the duration: the text is parsed
  // before the level is looked at.
  EXPECT_EQ(Create({{"bucket", "b"}, {"limit_marker_ttl", "soon"}}).error().message(),
            "invalid LimitMarkerTTL 'soon': time: invalid duration \"soon\"");
}

TEST(BucketConfigTest, DryRunKeepsTheServersOwnMetadata) {
  // One entry for each case: a key under "_nats." that must be kept, a user's key that must be
  // dropped, and "_nats" without the dot, which must not pass for the prefix.
  const Json current = {{"metadata", {{"_nats.req.level", "0"}, {"mine", "x"}, {"_nats", "no dot"}}}};
  auto config = KeyValueConfigForPreview(Decoded({{"bucket", "b"}}), &current);
  ASSERT_TRUE(config.ok());
  ASSERT_TRUE(config->metadata.has_value());
  EXPECT_EQ(*config->metadata, (std::map<std::string, std::string>{{"_nats.req.level", "0"}}));
}

}  // namespace
}  // namespace zorv::kv
