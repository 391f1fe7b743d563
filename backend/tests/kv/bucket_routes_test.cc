// The bucket routes against a real nats-server: lists, statistics, one
// bucket, creation, preview, update, dry run, compaction and deletion.
#include <gtest/gtest.h>

#include "kv/kv_fixture.h"

namespace zorv::kv {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Asks the server for the stored size, since it includes overhead that a test cannot work out from
// the values alone. A failed request is recorded as a failure and counts as 0.
uint64_t StreamBytes(connection::JetStreamManager& jsm, const std::string& stream) {
  auto info = jsm.Request("STREAM.INFO." + stream);
  EXPECT_TRUE(info.ok());
  return info.ok() ? (*info)["state"]["bytes"].get<uint64_t>() : 0;
}

TEST_F(KvRoutesTest, WithoutBucketsTheListAndStatisticsAreEmpty) {
  // The whole body is compared as text, so field order and the closing newline are part of what is
  // checked.
  EXPECT_EQ(Call("GET", "/kv_buckets?disableCache=true").body, "{\"items\":[],\"total\":0,\"last_page\":false}\n");
  EXPECT_EQ(Call("GET", "/kv_bucket_stats").body,
            "{\"count\":0,\"values\":0,\"bytes\":0,\"biggestByBytes\":[],\"biggestByValues\":[],"
            "\"storageStats\":{\"memory\":0,\"file\":0}}\n");
}

TEST_F(KvRoutesTest, ListAndStatisticsDescribeEveryBucket) {
  // Created in reverse alphabetical order, so that alpha coming first in the list cannot be mere
  // creation order.
  CreateBucket({{"bucket", "zeta"}, {"history", 5}});
  CreateBucket({{"bucket", "alpha"}, {"storage", "memory"}});
  streams_.push_back("PLAIN");
  // An ordinary stream without the KV_ prefix. The total and the count must both stay at 2 with it
  // present.
  ASSERT_TRUE(Jsm().Request("STREAM.CREATE.PLAIN", Json{{"name", "PLAIN"}, {"subjects", {"plain.>"}}}).ok());
  // Three different keys make three messages whatever the history; together with the one in alpha
  // that gives the 4 values expected below.
  for (const char* key : {"a", "b", "c"}) Put("zeta", key, "value");
  Put("alpha", "x", "1");

  OrderedJson list = Call("GET", "/kv_buckets?disableCache=true").Json();
  EXPECT_EQ(list["total"], 2);
  EXPECT_EQ(list["last_page"], false);
  ASSERT_EQ(list["items"].size(), 2u);
  EXPECT_EQ(list["items"][0]["config"]["name"], "alpha");
  EXPECT_EQ(list["items"][1]["config"]["name"], "zeta");
  EXPECT_EQ(list["items"][1]["config"]["max_msgs_per_subject"], 5);
  EXPECT_EQ(list["items"][1]["state"]["messages"], 3);

  // Read after the last write, as any later message would change the sizes.
  const uint64_t zeta = StreamBytes(Jsm(), "KV_zeta");
  const uint64_t alpha = StreamBytes(Jsm(), "KV_alpha");
  // The ordered type keeps the fields as written, which the text comparison below depends on. Both
  // "biggest" lists run from large to small, zeta with 3 values before alpha with 1. The storage
  // statistics count buckets, not bytes: alpha is in memory, and zeta, which names no storage, is
  // in a file.
  const OrderedJson expected = {
      {"count", 2},
      {"values", 4},
      {"bytes", zeta + alpha},
      {"biggestByBytes", {{{"bucket_name", "zeta"}, {"bytes", zeta}}, {{"bucket_name", "alpha"}, {"bytes", alpha}}}},
      {"biggestByValues", {{{"bucket_name", "zeta"}, {"values", 3}}, {{"bucket_name", "alpha"}, {"values", 1}}}},
      {"storageStats", {{"memory", 1}, {"file", 1}}}};
  EXPECT_EQ(Call("GET", "/kv_bucket_stats").body, expected.dump() + "\n");

  OrderedJson one = Call("GET", "/kv_buckets/zeta").Json();
  EXPECT_EQ(one["config"]["name"], "zeta");
  EXPECT_EQ(one["config"]["subjects"], OrderedJson::array({"$KV.zeta.>"}));
  // The list shows each bucket as its own route does.
  EXPECT_EQ(list["items"][1].dump(), one.dump());
}

TEST_F(KvRoutesTest, SearchLimitAndTheCache) {
  CreateBucket({{"bucket", "orders"}});
  CreateBucket({{"bucket", "ORDERS_archive"}});
  CreateBucket({{"bucket", "users"}});
  OrderedJson found = Call("GET", "/kv_buckets?search=order&limit=1&disableCache=true").Json();
  // Matching ignores case, so ORDERS_archive is found as well. The total counts the matches before
  // the limit cuts the items down to one.
  EXPECT_EQ(found["total"], 2);
  ASSERT_EQ(found["items"].size(), 1u);
  // None of the three names contains the search text, yet the fuzzy match finds them all. A limit
  // that is not a number does not make the request fail.
  OrderedJson fuzzy = Call("GET", "/kv_buckets?search=kv:&fuzzyMatch=true&limit=abc").Json();
  EXPECT_EQ(fuzzy["total"], 3);

  // The cached list stays as it was until it is fetched fresh.
  EXPECT_EQ(Call("GET", "/kv_buckets").Json()["total"], 3);
  // A new bucket does not drop the cached list, so the plain request below still answers 3 while
  // the one that bypasses the cache answers 4.
  CreateBucket({{"bucket", "later"}});
  EXPECT_EQ(Call("GET", "/kv_buckets").Json()["total"], 3);
  EXPECT_EQ(Call("GET", "/kv_buckets?disableCache=true").Json()["total"], 4);
  EXPECT_EQ(Call("GET", "/kv_buckets").Json()["total"], 3);  // the bypass did not refresh it
  // The cache is cleared by connection, after which the plain request sees the fourth bucket too.
  cache_.Clear(connection_id_);
  EXPECT_EQ(Call("GET", "/kv_buckets").Json()["total"], 4);
}

TEST_F(KvRoutesTest, CreateReadsSizesInPowersOf1024AndPreviewInPowersOf1000) {
  CreateBucket({{"bucket", Bucket()}, {"max_bucket_size", "100MB"}, {"ttl", "90s"}});
  // The configuration is read back from the server, so this checks what the stream really has and
  // not just what the route worked out.
  auto info = Jsm().Request("STREAM.INFO.KV_" + Bucket());
  ASSERT_TRUE(info.ok());
  // 100 * 1024 * 1024; the preview of the same text below gives 100 * 1000 * 1000.
  EXPECT_EQ((*info)["config"]["max_bytes"], 104857600);
  EXPECT_EQ((*info)["config"]["duplicate_window"], 90000000000);
  EXPECT_EQ((*info)["config"]["allow_direct"], true);

  Answer preview = Call("POST", "/kv_buckets/preview-config", Json{{"bucket", "p"}, {"max_bucket_size", "100MB"}});
  ASSERT_EQ(preview.status, 200) << preview.body;
  EXPECT_EQ(preview.Json()["max_bytes"], 100000000);

  Answer fraction = Call("POST", "/kv_buckets", Json{{"bucket", "f"}, {"max_bucket_size", "1.5GB"}});
  EXPECT_EQ(fraction.status, 500);
  // A size that cannot be read is reported without the "failed to create kv bucket:" prefix that
  // errors from later in the creation carry.
  EXPECT_EQ(fraction.Json()["error"],
            "invalid max bucket size: invalid bytes value 1.5GB: bytes must end with K, KB, M, MB, G, GB, T or TB");
  EXPECT_EQ(Call("POST", "/kv_buckets/preview-config", Json{{"bucket", "f"}, {"max_bucket_size", "1.5GB"}})
                .Json()["max_bytes"],
            1500000000);
}

TEST_F(KvRoutesTest, CreateRefusesWhatTheServerCannotKeep) {
  Answer history = Call("POST", "/kv_buckets", Json{{"bucket", "h"}, {"history", 65}});
  EXPECT_EQ(history.status, 500);
  // 65 is one more than the largest history allowed. The request decodes, so the answer is 500 and
  // not 400.
  EXPECT_EQ(history.Json()["error"], "failed to create kv bucket: nats: history limited to a max of 64");
  // A 2.9 server has no API level: limit markers are refused before any stream is made.
  Answer markers = Call("POST", "/kv_buckets", Json{{"bucket", "m"}, {"limit_marker_ttl", "5s"}});
  EXPECT_EQ(markers.status, 500);
  EXPECT_EQ(markers.Json()["error"], "failed to create kv bucket: nats: limit marker TTLs not supported by server");
  // Shows that the refusal came before anything was stored: the stream does not exist.
  EXPECT_FALSE(Jsm().Request("STREAM.INFO.KV_m").ok());
  Answer name = Call("POST", "/kv_buckets", Json{{"bucket", "a.b"}});
  EXPECT_EQ(name.Json()["error"], "failed to create kv bucket: nats: invalid bucket name");

  // The two routes differ on a null body: create answers 400, preview 500.
  EXPECT_EQ(CallText("POST", "/kv_buckets", "null").status, 400);
  EXPECT_EQ(CallText("POST", "/kv_buckets/preview-config", "null").status, 500);
  // An unknown storage fails while the body is decoded, hence 400. The values refused above were
  // decodable and failed later, with 500.
  EXPECT_EQ(Call("POST", "/kv_buckets", Json{{"bucket", "s"}, {"storage", "disk"}}).status, 400);
  EXPECT_EQ(CallText("POST", "/kv_buckets", "{").status, 400);
}

TEST_F(KvRoutesTest, NumbersNoBodyCanHoldAnswer400AndChangeNothing) {
  // The history of 2 matters for the message count at the end. With a history of 1, a wrongly
  // accepted write to k would replace the old entry and leave the count at 1; with 2 it shows as a
  // second message.
  CreateBucket({{"bucket", Bucket()}, {"history", 2}});
  const std::string bucket = "/kv_buckets/" + Bucket();
  Put(Bucket(), "k", "1");
  // The bodies are raw text because 1e400 is beyond the range of a double (about 1.8 * 10^308), so
  // no Json value could be built to hold it.
  struct Case {
    const char* method;
    std::string path;
    std::string body;
  } cases[] = {
      {"POST", "/kv_buckets", R"({"bucket":"JPN","history":1e400})"},
      {"POST", "/kv_buckets", R"({"bucket":"JPN","max_msgs":1e400})"},
      {"POST", "/kv_buckets/preview-config", R"({"bucket":"JPN","history":1e400})"},
      {"PUT", bucket, R"({"name":"KV_)" + Bucket() + R"(","max_msgs":1e400})"},
      {"POST", bucket + "/dry-run", R"({"updated_config":{"history":1e400}})"},
      {"POST", bucket + "/keys", R"({"key":"n","value":"1","revision":1e400})"},
      {"PUT", bucket + "/keys/k", R"({"value":"2","ensure_revision":true,"revision":1e400})"},
  };
  for (const Case& c : cases) {
    Answer refused = CallText(c.method, c.path, c.body);
    EXPECT_EQ(refused.status, 400) << c.method << " " << c.path << " " << c.body << " -> " << refused.body;
    // The message comes from the JSON parser, so it is the same whichever field or route the
    // number was meant for. It arrives as plain text with a newline, not as a JSON error object.
    EXPECT_EQ(refused.body, "number overflow parsing '1e400'\n") << c.body;
  }
  // None of the refused requests may leave a trace: no new stream, the history still 2 and the
  // single message written above.
  EXPECT_FALSE(Jsm().Request("STREAM.INFO.KV_JPN").ok());
  auto info = Jsm().Request("STREAM.INFO.KV_" + Bucket());
  ASSERT_TRUE(info.ok());
  EXPECT_EQ((*info)["config"]["max_msgs_per_subject"], 2);
  EXPECT_EQ((*info)["state"]["messages"], 1);
  // The revision query is text: one that is not a decimal number reads the latest entry.
  Answer latest = Call("GET", bucket + "/keys/k?revision=1e400");
  EXPECT_EQ(latest.status, 200) << latest.body;
  EXPECT_EQ(latest.Json()["value"], "1");
}

TEST_F(KvRoutesTest, CreatingAgainNeedsTheSameConfiguration) {
  CreateBucket({{"bucket", Bucket()}, {"history", 3}});
  // Repeating a creation with an equal configuration succeeds with 201 again. Changing the history
  // from 3 to 4 is enough to make the name count as taken.
  EXPECT_EQ(Call("POST", "/kv_buckets", Json{{"bucket", Bucket()}, {"history", 3}}).status, 201);
  Answer changed = Call("POST", "/kv_buckets", Json{{"bucket", Bucket()}, {"history", 4}});
  EXPECT_EQ(changed.status, 500);
  EXPECT_EQ(changed.Json()["error"], "failed to create kv bucket: nats: bucket name already in use");
}

TEST_F(KvRoutesTest, UpdateAndDryRunChangeTheBackingStream) {
  CreateBucket({{"bucket", Bucket()}, {"history", 2}});
  // The dry run takes the form's fields, such as history, but answers with stream configurations,
  // where the same number is max_msgs_per_subject.
  Answer dry = Call("POST", "/kv_buckets/" + Bucket() + "/dry-run",
                    Json{{"updated_config", {{"bucket", Bucket()}, {"history", 7}, {"description", "more"}}}});
  ASSERT_EQ(dry.status, 200) << dry.body;
  OrderedJson result = dry.Json();
  EXPECT_EQ(result["original_config"]["max_msgs_per_subject"], 2);
  EXPECT_EQ(result["updated_config"]["max_msgs_per_subject"], 7);
  // Asked of the server directly: the dry run has computed 7 but must not have applied it.
  auto unchanged = Jsm().Request("STREAM.INFO.KV_" + Bucket());
  EXPECT_EQ((*unchanged)["config"]["max_msgs_per_subject"], 2);

  // The update takes a stream configuration, so its name must be the stream's, with the KV_
  // prefix. The bare bucket name is therefore a mismatch.
  Answer mismatch = Call("PUT", "/kv_buckets/" + Bucket(), Json{{"name", Bucket()}});
  EXPECT_EQ(mismatch.status, 400);
  EXPECT_EQ(mismatch.Json()["error"], "stream name mismatch");

  // A field of the wrong type is refused before the server is asked, as
  // plain text; the stream is left as it was.
  struct Mistyped {
    const char* key;
    Json value;
    const char* error;
  };
  // 4294967296 is 2^32, one more than the largest unsigned 32-bit number, so it is refused for its
  // size although it is an integer.
  const Mistyped mistyped[] = {
      {"max_msgs_per_subject", "x", "cannot decode max_msgs_per_subject: expected integer, got string"},
      {"max_msg_size", 4294967296LL, "cannot decode max_msg_size: expected 32-bit integer, got number"},
      {"deny_delete", "yes", "cannot decode deny_delete: expected boolean, got string"},
      {"subjects", "a.b", "cannot decode subjects: expected array, got string"},
  };
  for (const Mistyped& c : mistyped) {
    // Each case starts from the valid configuration of the dry run and spoils one field, so the
    // error can only be about that field. The text round trip converts the ordered JSON to the
    // plain type.
    Json config = Json::parse(result["updated_config"].dump());
    config[c.key] = c.value;
    Answer refused = CallText("PUT", "/kv_buckets/" + Bucket(), config.dump());
    EXPECT_EQ(refused.status, 400) << c.key;
    EXPECT_EQ(refused.body, std::string(c.error) + "\n") << c.key;
  }
  EXPECT_EQ(CallText("PUT", "/kv_buckets/" + Bucket(), "[1]").body,
            "cannot decode StreamConfig: expected object, got array\n");
  // Still 2 after all the refusals. The configuration that was spoiled asks for 7, so an update
  // that slipped through would show here in the cases that leave this field alone.
  EXPECT_EQ((*Jsm().Request("STREAM.INFO.KV_" + Bucket()))["config"]["max_msgs_per_subject"], 2);

  // The dry run's updated configuration can be sent back as it is, and the stream then takes the 7
  // and the description.
  EXPECT_EQ(CallText("PUT", "/kv_buckets/" + Bucket(), result["updated_config"].dump()).status, 204);
  auto updated = Jsm().Request("STREAM.INFO.KV_" + Bucket());
  EXPECT_EQ((*updated)["config"]["max_msgs_per_subject"], 7);
  EXPECT_EQ((*updated)["config"]["description"], "more");

  // A dry run needs an existing bucket to compare with.
  EXPECT_EQ(Call("POST", "/kv_buckets/missing/dry-run", Json{{"updated_config", {{"bucket", "missing"}}}}).status,
            500);
}

TEST_F(KvRoutesTest, DryRunConnectsOnDemandAsPreviewAndCreateDo) {
  CreateBucket({{"bucket", Bucket()}, {"history", 2}});
  const Json preview = {{"bucket", Bucket()}, {"history", 5}};
  for (const char* route : {"dry-run", "preview-config", "create"}) {
    // Disconnecting in every round makes the route under test open the connection itself. Done
    // once before the loop, the first route would reconnect and hide a fault in the other two.
    ASSERT_TRUE(connected_.manager()->Disconnect(connection_id_).ok());
    Answer answer;
    if (std::string(route) == "dry-run") {
      answer = Call("POST", "/kv_buckets/" + Bucket() + "/dry-run", Json{{"updated_config", preview}});
    } else if (std::string(route) == "preview-config") {
      answer = Call("POST", "/kv_buckets/preview-config", preview);
    } else {
      // The history must match the existing bucket's 2. With the 5 of the preview body, creation
      // would fail because the name is in use.
      answer = Call("POST", "/kv_buckets", Json{{"bucket", Bucket()}, {"history", 2}});
    }
    // Creation answers 201 and the other two 200, so the check is for success in general.
    EXPECT_LT(answer.status, 300) << route << ": " << answer.body;
  }
  Answer dry = Call("POST", "/kv_buckets/" + Bucket() + "/dry-run", Json{{"updated_config", preview}});
  EXPECT_EQ(dry.Json()["updated_config"]["max_msgs_per_subject"], 5);
}

TEST_F(KvRoutesTest, DeleteAndCompact) {
  CreateBucket({{"bucket", Bucket()}});
  Put(Bucket(), "gone", "x");
  // Deleting a key writes a marker in place of its value, and that marker is the one message still
  // counted after compaction.
  EXPECT_EQ(Call("PUT", "/kv_buckets/" + Bucket() + "/keys/gone/delete").status, 204);
  EXPECT_EQ(Call("PUT", "/kv_buckets/" + Bucket() + "/compact").status, 204);
  // A recent marker stays; the value before it is gone.
  auto info = Jsm().Request("STREAM.INFO.KV_" + Bucket());
  EXPECT_EQ((*info)["state"]["messages"], 1);

  EXPECT_EQ(Call("DELETE", "/kv_buckets/" + Bucket()).status, 204);
  EXPECT_FALSE(Jsm().Request("STREAM.INFO.KV_" + Bucket()).ok());
  // The second deletion finds no bucket and reports an error instead of passing silently.
  EXPECT_EQ(Call("DELETE", "/kv_buckets/" + Bucket()).status, 500);
}

TEST_F(KvRoutesTest, BucketNamesAreCheckedBeforeAnySubjectIsBuilt) {
  // A stream whose name a crafted bucket name would reach through the API subject.
  streams_.push_back("KV_x");
  CreateBucket({{"bucket", "x"}});
  // The names hold a dot with a wildcard, a space and a bare wildcard. The space is sent as %20,
  // so the check has to see the decoded name.
  for (const char* path : {"/kv_buckets/x.>", "/kv_buckets/x%20y", "/kv_buckets/*"}) {
    Answer got = Call("GET", path);
    EXPECT_EQ(got.status, 500) << path;
    EXPECT_EQ(got.Json()["error"], "nats: invalid bucket name") << path;
    EXPECT_EQ(Call("DELETE", path).status, 500) << path;
  }
  // The stream outlives the three deletions, which shows that none of those names was resolved to
  // it.
  EXPECT_TRUE(Jsm().Request("STREAM.INFO.KV_x").ok());
}

}  // namespace
}  // namespace zorv::kv
