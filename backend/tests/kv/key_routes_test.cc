// The key and value routes against a real nats-server.
#include <gtest/gtest.h>

#include <nats/nats.h>

#include "kv/kv_fixture.h"
#include "natsutil/connection.h"
#include "natsutil/jetstream_context.h"
#include "support/sent_before_marker.h"

namespace zorv::kv {
namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

TEST_F(KvRoutesTest, KeysAreListedUpToTenThousand) {
  CreateBucket({{"bucket", Bucket()}});
  EXPECT_EQ(Call("GET", "/kv_buckets/" + Bucket() + "/keys").body,
            "{\"keys\":[],\"all\":true,\"searchTotal\":0,\"total\":0}\n");

  // 10,001 keys, published asynchronously for speed.
  auto conn = natsutil::Connection::Connect(testsupport::UserConnectOptions(server_->url(), "app", "app-secret"));
  ASSERT_TRUE(conn.ok());
  auto js = natsutil::JetStreamContext::New(*conn);
  ASSERT_TRUE(js.ok());
  // One key more than the listing returns, so that the cut shows.
  for (int i = 0; i < 10001; ++i) {
    const std::string subject = "$KV." + Bucket() + ".key" + std::to_string(i);
    ASSERT_EQ(js_PublishAsync((*js)->raw(), subject.c_str(), "v", 1, nullptr), NATS_OK);
  }
  // Waits until the server has answered the pending publishes; without it the listing below could
  // run before the last keys are stored and count fewer than 10001.
  ASSERT_EQ(js_PublishAsyncComplete((*js)->raw(), nullptr), NATS_OK);

  OrderedJson all = Call("GET", "/kv_buckets/" + Bucket() + "/keys").Json();
  // The key list is cut at 10000 and "all" turns false to say so, while "total" still counts the
  // 10001 keys in the bucket.
  EXPECT_EQ(all["keys"].size(), 10000u);
  EXPECT_EQ(all["all"], false);
  EXPECT_EQ(all["total"], 10001);
  EXPECT_EQ(all["searchTotal"], 0);

  OrderedJson searched = Call("GET", "/kv_buckets/" + Bucket() + "/keys?search=KEY1000").Json();
  // The search ignores case and matches part of a name: of key0 to key10000, only key1000 and
  // key10000 contain "key1000". With a search, "total" counts the matches and no longer the
  // bucket's keys.
  EXPECT_EQ(searched["keys"], OrderedJson({"key1000", "key10000"}));
  EXPECT_EQ(searched["all"], true);
  EXPECT_EQ(searched["total"], 2);
}

TEST_F(KvRoutesTest, RevisionsOfAKey) {
  CreateBucket({{"bucket", Bucket()}, {"history", 5}});
  const uint64_t first = Put(Bucket(), "cfg", "{\"a\":1}");
  const uint64_t second = Put(Bucket(), "cfg", "name: x");
  EXPECT_GT(second, first);

  OrderedJson latest = Call("GET", "/kv_buckets/" + Bucket() + "/keys/cfg").Json();
  EXPECT_EQ(latest["value"], "name: x");
  EXPECT_EQ(latest["language"], "yaml");
  EXPECT_EQ(latest["operation"], "KeyValuePutOp");
  EXPECT_EQ(latest["size"], 7);
  EXPECT_EQ(latest["valueIsComplete"], true);
  EXPECT_EQ(latest["revision"], second);
  // The ordered JSON type keeps the fields as they were sent, so this checks their order as well
  // as their names.
  std::vector<std::string> keys;
  for (const auto& [key, value] : latest.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"key", "value", "operation", "size", "valueIsComplete", "language",
                                            "created", "revision"}));

  // A history of 5 keeps the first value readable after the second write. The language is worked
  // out for the value of the revision asked for: json here, yaml for the latest.
  OrderedJson older = Call("GET", "/kv_buckets/" + Bucket() + "/keys/cfg?revision=" + std::to_string(first)).Json();
  EXPECT_EQ(older["value"], "{\"a\":1}");
  EXPECT_EQ(older["language"], "json");
  // A revision that is not a positive number is no error: the route falls back to the latest
  // entry.
  for (const char* revision : {"abc", "-3", ""}) {
    EXPECT_EQ(Call("GET", "/kv_buckets/" + Bucket() + "/keys/cfg?revision=" + revision).Json()["revision"], second)
        << revision;
  }
  Put(Bucket(), "other", "x");
  // Revisions are sequence numbers of the bucket's stream, shared by its keys. The number in
  // "first" belongs to a message of "cfg", so asking for it under "other" fails instead of
  // answering the value of "cfg".
  EXPECT_EQ(Call("GET", "/kv_buckets/" + Bucket() + "/keys/other?revision=" + std::to_string(first)).status, 500);
}

TEST_F(KvRoutesTest, CreateUpdateDeleteAndPurge) {
  CreateBucket({{"bucket", Bucket()}, {"history", 10}});
  const std::string keys = "/kv_buckets/" + Bucket() + "/keys";
  EXPECT_EQ(Call("POST", keys, Json{{"key", "k"}, {"value", "1"}}).status, 204);
  EXPECT_EQ(Call("POST", keys, Json{{"key", "k"}, {"value", "2"}}).status, 500);  // exists

  const uint64_t revision = Call("GET", keys + "/k").Json()["revision"];
  // With ensure_revision the write goes through only if the given revision is still the key's
  // latest. Five past it cannot match, so the call fails and the value read next is still "1".
  Answer stale = Call("PUT", keys + "/k", Json{{"value", "3"}, {"ensure_revision", true}, {"revision", revision + 5}});
  EXPECT_EQ(stale.status, 500);
  EXPECT_EQ(Call("GET", keys + "/k").Json()["value"], "1");
  EXPECT_EQ(Call("PUT", keys + "/k", Json{{"value", "3"}, {"ensure_revision", true}, {"revision", revision}}).status,
            204);
  EXPECT_EQ(Call("GET", keys + "/k").Json()["value"], "3");
  // Without ensure_revision a stale revision is no obstacle: the value is written.
  EXPECT_EQ(Call("PUT", keys + "/k", Json{{"value", "4"}, {"ensure_revision", false}, {"revision", 1}}).status, 204);
  const Json written = Call("GET", keys + "/k").Json();
  EXPECT_EQ(written["value"], "4");
  // Two writes were stored since "revision" was read, "3" and "4", hence + 2. The refused write
  // took no sequence number.
  EXPECT_EQ(written["revision"], revision + 2);

  // Create works again over a delete marker.
  EXPECT_EQ(Call("PUT", keys + "/k/delete").status, 204);
  // The delete leaves a marker as the key's latest message. Reading the key then fails and the
  // listing no longer counts it, although its older values are still in the stream.
  EXPECT_EQ(Call("GET", keys + "/k").status, 500);
  EXPECT_EQ(Call("GET", keys).Json()["total"], 0);
  EXPECT_EQ(Call("POST", keys, Json{{"key", "k"}, {"value", "5"}}).status, 204);
  EXPECT_EQ(Call("GET", keys + "/k").Json()["value"], "5");

  EXPECT_EQ(Call("PUT", keys + "/k/purge").status, 204);
  // Before the purge the stream held five messages: the values 1, 3 and 4, the delete marker and
  // the value 5. That is within the history of 10, so a count of 1 can only come from the purge,
  // not from the history limit.
  auto info = Jsm().Request("STREAM.INFO.KV_" + Bucket());
  EXPECT_EQ((*info)["state"]["messages"], 1);  // only the purge marker
}

TEST_F(KvRoutesTest, SeveralKeysAtOnce) {
  CreateBucket({{"bucket", Bucket()}});
  for (int i = 0; i < 8; ++i) Put(Bucket(), "k" + std::to_string(i), "<a>" + std::to_string(i) + "</a>");
  const std::string path = "/kv_buckets/" + Bucket() + "/keys_with_values";
  // Seven parameters name six different keys. The answer is an object keyed by name, so the
  // repeated k1 appears once, and k2 and k4 are left out because they were not asked for.
  OrderedJson got = Call("GET", path + "?key[]=k1&key[]=k7&key[]=k1&key[]=k3&key[]=k0&key[]=k5&key[]=k6").Json();
  ASSERT_EQ(got["kvs"].size(), 6u) << got.dump();
  EXPECT_EQ(got["kvs"]["k7"]["value"], "<a>7</a>");
  EXPECT_EQ(got["kvs"]["k7"]["language"], "xml");
  // Without a key parameter the answer is an empty object, not the whole bucket.
  EXPECT_EQ(Call("GET", path).body, "{\"kvs\":{}}\n");
  // One missing key fails the whole request; the value of k1 is not returned on its own.
  EXPECT_EQ(Call("GET", path + "?key[]=k1&key[]=nope").status, 500);
}

TEST_F(KvRoutesTest, KeysAreCheckedBeforeAnySubjectIsBuilt) {
  CreateBucket({{"bucket", Bucket()}});
  const std::string keys = "/kv_buckets/" + Bucket() + "/keys";
  // In a subject, "a.>" would be a wildcard and not the name of one key.
  EXPECT_EQ(Call("POST", keys, Json{{"key", "a.>"}, {"value", "1"}}).Json()["error"], "nats: invalid key");
  // %20 arrives as a space, so the check has to see the decoded key.
  EXPECT_EQ(Call("PUT", keys + "/a%20b", Json{{"value", "1"}}).Json()["error"], "nats: invalid key");
  EXPECT_EQ(Call("PUT", keys + "/*/purge").Json()["error"], "nats: invalid key");
  // A read reports the same refusal as the writes, but with its own prefix in front.
  EXPECT_EQ(Call("GET", keys + "/.hidden").Json()["error"], "failed to get key: nats: invalid key");
  auto info = Jsm().Request("STREAM.INFO.KV_" + Bucket());
  // Nothing was stored: the refused calls published neither a value nor a purge marker.
  EXPECT_EQ((*info)["state"]["messages"], 0);
}

// Reads go through a bucket handle the service keeps; whatever happened to
// the bucket outside the backend since, a read answers as a read of a
// freshly opened bucket would.
TEST_F(KvRoutesTest, KeyReadsAnswerTheBucketAsItIsNowAfterItWasDeletedOrMadeAgainOutside) {
  CreateBucket({{"bucket", Bucket()}, {"storage", "file"}});
  const std::string keys = "/kv_buckets/" + Bucket() + "/keys";
  const std::string stream = "KV_" + Bucket();
  Put(Bucket(), "k", "first");
  ASSERT_EQ(Call("GET", keys + "/k").Json()["value"], "first");
  // The answer for a key that is not there, kept as the yardstick for the new buckets below. The
  // next line makes sure that it is not an empty text, which would match too easily.
  const std::string missing_key = Call("GET", keys + "/none").body;
  ASSERT_NE(missing_key, "");

  // The bucket deleted and made again outside under the same name, with or
  // without direct gets.
  auto make_again = [&](bool allow_direct) {
    // The delete and the create go straight to the JetStream API, past the routes, so the service
    // is not told that its bucket handle has become outdated.
    ASSERT_TRUE(Jsm().Request("STREAM.DELETE." + stream).ok());
    auto made = Jsm().Request("STREAM.CREATE." + stream,
                              Json{{"name", stream},
                                   {"subjects", {"$KV." + Bucket() + ".>"}},
                                   {"max_msgs_per_subject", 1},
                                   {"allow_rollup_hdrs", true},
                                   {"deny_delete", true},
                                   {"allow_direct", allow_direct},
                                   {"storage", "file"}});
    ASSERT_TRUE(made.ok()) << made.error().message();
  };
  // With allow_direct off, the new stream does not answer direct gets, so a read that relied on
  // them would find nothing here.
  make_again(false);
  Put(Bucket(), "k", "second");
  EXPECT_EQ(Call("GET", keys + "/k").Json()["value"], "second");
  // A new stream numbers its messages from 1 again. Revision 1 is therefore "second" now; "first"
  // went away with the old stream.
  EXPECT_EQ(Call("GET", keys + "/k?revision=1").Json()["value"], "second");
  EXPECT_EQ(Call("GET", keys + "_with_values?key[]=k").Json()["kvs"]["k"]["value"], "second");
  EXPECT_EQ(Call("GET", keys + "/none").body, missing_key);

  make_again(true);
  // Nothing has been put since the bucket was made again, so the read must fail like one of an
  // absent key and must not answer "second" from before.
  Answer gone = Call("GET", keys + "/k");
  EXPECT_EQ(gone.status, 500);
  EXPECT_EQ(gone.body, missing_key) << "the key of the old bucket is not in the new one";
  Put(Bucket(), "k", "third");
  EXPECT_EQ(Call("GET", keys + "/k").Json()["value"], "third");

  // Deleted: the read fails as a read of a bucket that never existed.
  ASSERT_TRUE(Jsm().Request("STREAM.DELETE." + stream).ok());
  // A bucket name no test creates gives the answer that a deleted bucket has to match, in status
  // and in body.
  Answer never = Call("GET", "/kv_buckets/neverMade/keys/k");
  // With no key asked for, an existing bucket answers an empty object; a deleted one still has to
  // report its absence.
  EXPECT_EQ(Call("GET", keys + "_with_values").body, never.body) << "no key to read";
  Answer deleted = Call("GET", keys + "/k");
  EXPECT_EQ(deleted.status, never.status);
  EXPECT_EQ(deleted.body, never.body);
  EXPECT_EQ(Call("GET", keys + "_with_values?key[]=k").body, never.body);
}

// The bucket is opened for the first read only; later reads answer the same
// entries without asking for the bucket's stream again.
TEST_F(KvRoutesTest, KeyReadsAfterTheFirstAnswerAlikeWithoutOpeningTheBucketAgain) {
  CreateBucket({{"bucket", Bucket()}, {"history", 5}});
  const std::string keys = "/kv_buckets/" + Bucket() + "/keys";
  ASSERT_EQ(Call("PUT", keys + "/k", Json{{"value", "{\"a\":1}"}}).status, 204);
  ASSERT_EQ(Call("PUT", keys + "/k", Json{{"value", "name: x"}}).status, 204);
  ASSERT_EQ(Call("PUT", keys + "/gone", Json{{"value", "x"}}).status, 204);
  ASSERT_EQ(Call("PUT", keys + "/gone/delete").status, 204);

  // Whoever asks the server for the bucket's stream information.
  auto conn = natsutil::Connection::Connect(testsupport::UserConnectOptions(server_->url(), "app", "app-secret"));
  ASSERT_TRUE(conn.ok());
  natsSubscription* sub = nullptr;
  const std::string info = "$JS.API.STREAM.INFO.KV_" + Bucket();
  // A plain subscription to the API subject gets a copy of each request for this stream's
  // information, so the test can count the requests without disturbing them.
  ASSERT_EQ(natsConnection_SubscribeSync(&sub, (*conn)->raw(), info.c_str()), NATS_OK);
  // The flush waits until the server has handled the subscription. Without it, requests sent right
  // afterwards could go uncounted.
  ASSERT_EQ(natsConnection_Flush((*conn)->raw()), NATS_OK);
  // The requests the backend has sent so far, over its work connection.
  auto backend_js = connected_.manager()->GetJetStreamContextForID(connection_id_);
  ASSERT_TRUE(backend_js.ok()) << backend_js.error().message();
  auto info_requests = [&] {
    // Each call counts only what came since the previous one, so the three checks below cover
    // separate rounds of reads.
    return testsupport::TakeMessagesSentBefore(sub, (*backend_js)->connection()->raw(), info);
  };

  // The set mixes reads that find an entry with two that do not: "gone" ends in a delete marker
  // and "none" was never written. Revision 1 is the first value of "k", kept by the history of 5.
  const std::vector<std::string> reads = {keys + "/k", keys + "/k?revision=1", keys + "/gone", keys + "/none",
                                          keys + "_with_values?key[]=k"};
  std::vector<Answer> first;
  // The first round may open the bucket. Its answers are kept so that the second round can be
  // compared with them in status and body.
  for (const std::string& read : reads) first.push_back(Call("GET", read));
  EXPECT_GE(info_requests(), 1);
  for (size_t i = 0; i < reads.size(); ++i) {
    Answer again = Call("GET", reads[i]);
    EXPECT_EQ(again.status, first[i].status) << reads[i];
    EXPECT_EQ(again.body, first[i].body) << reads[i];
  }
  // Two of the five repeated reads find no entry, "gone" and "none", which makes two requests; the
  // other three make none.
  EXPECT_EQ(info_requests(), 2) << "only the reads that found no entry open the bucket, to say so";
  EXPECT_EQ(Call("GET", reads[0]).Json()["value"], "name: x");
  EXPECT_EQ(Call("GET", reads[4]).Json()["kvs"]["k"]["value"], "name: x");
  // The two reads just made both find "k", so the count since the last check is zero.
  EXPECT_EQ(info_requests(), 0);
  natsSubscription_Destroy(sub);
}

// A connection made again is a new client connection: reads use it, never a
// handle of the closed one.
TEST_F(KvRoutesTest, KeyReadsFollowTheConnectionWhenItIsMadeAgain) {
  CreateBucket({{"bucket", Bucket()}});
  const std::string key = "/kv_buckets/" + Bucket() + "/keys/k";
  Put(Bucket(), "k", "v");
  ASSERT_EQ(Call("GET", key).Json()["value"], "v");

  // The handle from the read above belongs to the connection closed here. The next read has to
  // report the missing connection and must not answer from that handle.
  ASSERT_TRUE(connected_.manager()->Disconnect(connection_id_).ok());
  Answer down = Call("GET", key);
  EXPECT_EQ(down.status, 500);
  EXPECT_NE(down.body.find("no active connection"), std::string::npos) << down.body;

  // The connection keeps its ID, so the same path works again, now over a new client connection.
  // The value was held by the server in the meantime.
  ASSERT_TRUE(connected_.manager()->Connect(connection_id_).success);
  Answer again = Call("GET", key);
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.Json()["value"], "v");
}

}  // namespace
}  // namespace zorv::kv
