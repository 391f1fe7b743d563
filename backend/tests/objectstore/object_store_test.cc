// The object-store client against a real nats-server.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "connection/jsm.h"
#include "natsutil/connection.h"
#include "natsutil/jetstream_context.h"
#include "objectstore/client.h"
#include "objectstore/names.h"
#include "platform/env.h"
#include "support/connected_services.h"
#include "support/eventually.h"
#include "support/holding_proxy.h"
#include "support/nats_server_suite.h"
#include "support/object_store_client.h"

namespace zorv::objectstore {
namespace {

using nlohmann::json;
using testsupport::Eventually;

// Builds test data that depends only on the size, so two calls with the same size give equal
// strings and a test can rebuild what it stored. The term i / 7 stretches the pattern: it repeats
// after 7 * 251 = 1757 bytes rather than after 251. For example, index 7 gives 217 + 1 = 218, and
// index 9 gives 279 + 1 = 280, which wraps to 29.
std::string Bytes(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 31 + i / 7) % 251);
  return data;
}

// Computed here with OpenSSL directly rather than with the client's own code.
std::string ExpectedDigest(const std::string& data) {
  unsigned char raw[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), raw);
  // The length is passed explicitly because the 32 raw bytes may contain zeros, at which a string
  // built from the pointer alone would end.
  return "SHA-256=" + base::Base64UrlEncode(std::string(reinterpret_cast<char*>(raw), sizeof(raw)));
}

// Keeps a reference to the data, so the string must outlive the reader; a temporary passed inside
// a Put call lives until that call has returned. The position sits behind a shared pointer, so
// copies of the returned function go on from one common place instead of each starting over.
activity::ReadFn ReaderOf(const std::string& data) {
  auto at = std::make_shared<size_t>(0);
  return [&data, at](char* buffer, size_t size) {
    // Short reads on purpose: the client must fill whole chunks itself.
    size_t n = std::min({size, data.size() - *at, size_t{50000}});
    std::copy_n(data.data() + *at, n, buffer);
    *at += n;
    // Once all data is handed out, n is 0 with an OK status, which is how the end of the data is
    // told apart from a failure.
    return activity::IoResult{n, base::Ok()};
  };
}

// Appends to the caller's string, which must outlive the writer and is not cleared first. A test
// that reuses the string for a second get finds the new bytes after the old ones.
activity::WriteFn WriterTo(std::string& out) {
  return [&out](std::string_view data) {
    out.append(data);
    return activity::IoResult{data.size(), base::Ok()};
  };
}

// Gives each test a store named after the test itself, together with the connection and the stream
// manager below it. Tests act through store_ and then check the stream behind it with raw
// JetStream requests, so the client's own view is not the only evidence.
class ObjectStoreTest : public testsupport::NatsServerSuite {
 protected:
  void SetUp() override {
    auto direct =
        testsupport::ConnectObjectStoreClient(testsupport::UserConnectOptions(server_->url(), "app", "app-secret"));
    ASSERT_TRUE(direct.ok()) << direct.error().message();
    conn_ = direct->conn;
    jsm_ = std::move(direct->jsm);
    client_ = std::move(direct->client);
    // The test's name serves as the bucket name, so it has to be valid as one: letters and digits,
    // as in the tests below, and no dots.
    bucket_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    auto store = client_->Create(StoreConfig{.bucket = bucket_, .description = "test store"});
    ASSERT_TRUE(store.ok()) << store.error().message();
    store_ = std::make_unique<ObjectStore>(*store);
  }

  void TearDown() override {
    // client_ is still null when SetUp stopped at a failed connection, and TearDown runs even
    // then.
    if (client_) client_->Delete(bucket_).IgnoreError();  // the test's server goes with it
  }

  // Stores an object that the test needs as a starting point. A failure is recorded without ending
  // the test, because the ASSERT macros work only in functions returning void; the caller then
  // gets an empty ObjectInfo. The message is built only on failure, so error() is not called on a
  // good result.
  ObjectInfo MustPut(const std::string& name, const std::string& data) {
    auto info = store_->Put(ObjectMeta{.name = name}, ReaderOf(data));
    EXPECT_TRUE(info.ok()) << name << ": " << info.error().message();
    return info.ok() ? *info : ObjectInfo{};
  }

  // Sends a raw JetStream API request and returns the reply's JSON. A failed request is recorded
  // as a test failure and yields a null value.
  json Api(const std::string& subject, const json& body) {
    auto reply = jsm_->Request(subject, body);
    EXPECT_TRUE(reply.ok()) << subject << ": " << reply.error().message();
    return reply.ok() ? *reply : json();
  }

  // The stream's last sequence number grows with each stored message and does not fall when
  // messages are deleted or purged. An unchanged value therefore proves that nothing was stored in
  // between, not even something cleaned up afterwards.
  uint64_t LastSequence() {
    json info = Api("STREAM.INFO." + StreamName(bucket_), json::object());
    return info["state"].value("last_seq", uint64_t{0});
  }

  // Messages held per subject under a filter such as "$O.B.C.>".
  json SubjectCounts(const std::string& filter) {
    json info = Api("STREAM.INFO." + StreamName(bucket_), {{"subjects_filter", filter}});
    // The server lists only subjects that hold messages and leaves the field out when there are
    // none. The default turns that into an empty object, so tests can compare against it or call
    // empty().
    return info["state"].value("subjects", json::object());
  }

  // Publishes one message directly to the store's stream, bypassing the object-store client. It is
  // sent as a request, so the function waits up to 5000 ms for the stream's acknowledgement, and
  // the message is stored when it returns normally. With rollup set to "sub" the server drops
  // earlier messages on the same subject, as a record replacing another needs.
  void PublishToStream(const std::string& subject, const std::string& data, const char* rollup = nullptr) {
    natsMsg* msg = nullptr;
    ASSERT_EQ(natsMsg_Create(&msg, subject.c_str(), nullptr, data.data(), static_cast<int>(data.size())), NATS_OK);
    if (rollup != nullptr) natsMsgHeader_Set(msg, "Nats-Rollup", rollup);
    natsMsg* reply = nullptr;
    ASSERT_EQ(natsConnection_RequestMsg(&reply, conn_->raw(), msg, 5000), NATS_OK);
    // The acknowledgement is copied with its length, as message data is not guaranteed to end in a
    // zero byte. A refusal by the stream arrives as an ordinary reply with an error field, so
    // NATS_OK alone does not show that the message was stored.
    std::string ack(natsMsg_GetData(reply), natsMsg_GetDataLength(reply));
    EXPECT_EQ(ack.find("error"), std::string::npos) << ack;
    natsMsg_Destroy(reply);
    natsMsg_Destroy(msg);
  }

  // The test's store over a connection of its own through a holding proxy
  // for the publications to subjects starting with `prefix`.
  struct ProxiedStore {
    // Declared first and therefore destroyed last: the store, client, manager and connection held
    // here are let go before the proxy they talk through.
    std::unique_ptr<testsupport::HoldingProxy> proxy;
    natsutil::ConnectionPtr conn;
    std::unique_ptr<connection::JetStreamManager> jsm;
    std::unique_ptr<ObjectStoreClient> client;
    std::unique_ptr<ObjectStore> store;
  };
  // Fills a struct passed in rather than returning one, since the ASSERT macros need a void
  // function. A failed ASSERT leaves only this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void OpenThroughProxy(const std::string& prefix, ProxiedStore& proxied) {
    auto proxy = testsupport::HoldingProxy::Start(server_->client_port(), prefix);
    ASSERT_TRUE(proxy.ok()) << proxy.error().message();
    proxied.proxy = std::move(*proxy);
    natsutil::ConnectOptions options = testsupport::UserConnectOptions(
        "nats://127.0.0.1:" + std::to_string(proxied.proxy->port()), "app", "app-secret");
    // A ping that gets answered could make the proxy let go of what it holds before the test asks
    // for it.
    options.ping_interval = std::chrono::minutes(10);  // no ping of its own in between
    auto direct = testsupport::ConnectObjectStoreClient(options);
    ASSERT_TRUE(direct.ok()) << direct.error().message();
    proxied.conn = direct->conn;
    proxied.jsm = std::move(direct->jsm);
    proxied.client = std::move(direct->client);
    // Opens the store that SetUp created, so both paths reach the same stream: store_ directly,
    // and this one through the proxy.
    auto store = proxied.client->Open(bucket_);
    ASSERT_TRUE(store.ok()) << store.error().message();
    proxied.store = std::make_unique<ObjectStore>(*store);
  }

  // Members are destroyed in reverse order, so the store and client go first, then the manager,
  // and this reference to the connection last.
  natsutil::ConnectionPtr conn_;
  std::unique_ptr<connection::JetStreamManager> jsm_;
  std::unique_ptr<ObjectStoreClient> client_;
  std::unique_ptr<ObjectStore> store_;
  std::string bucket_;
};

TEST_F(ObjectStoreTest, RoundTripsObjectsOfEverySizeWithTheirDigest) {
  struct Case {
    size_t size;
    uint32_t chunks;
  };
  // The sizes sit on the edges of chunking: nothing at all gives no chunk, an exactly full chunk
  // does not start a second one, and one byte more does. The last case, four full chunks and 5
  // bytes, needs a fifth chunk for the rest.
  const Case cases[] = {
      {0, 0}, {1, 1}, {kDefaultChunkSize, 1}, {kDefaultChunkSize + 1, 2}, {300000, 3}, {4 * kDefaultChunkSize + 5, 5}};
  for (const auto& c : cases) {
    const std::string name = "dir/object-" + std::to_string(c.size);
    const std::string data = Bytes(c.size);
    std::vector<uint64_t> put_progress;
    auto put = store_->Put(ObjectMeta{.name = name, .description = "sized"}, ReaderOf(data),
                           TransferOptions{.on_progress = [&](uint64_t done) { put_progress.push_back(done); }});
    ASSERT_TRUE(put.ok()) << c.size << ": " << put.error().message();
    EXPECT_EQ(put->size, c.size);
    EXPECT_EQ(put->chunks, c.chunks);
    EXPECT_EQ(put->digest, ExpectedDigest(data));
    // An empty object may report no progress at all, which counts as 0 here. Otherwise the last
    // report has to equal the full size, because progress is a running total rather than the size
    // of each step.
    EXPECT_EQ(put_progress.empty() ? 0 : put_progress.back(), c.size);
    EXPECT_TRUE(std::is_sorted(put_progress.begin(), put_progress.end()));

    std::string got;
    std::vector<uint64_t> get_progress;
    auto get = store_->Get(name, WriterTo(got),
                           TransferOptions{.on_progress = [&](uint64_t done) { get_progress.push_back(done); }});
    ASSERT_TRUE(get.ok()) << c.size << ": " << get.error().message();
    // Compared with EXPECT_TRUE rather than EXPECT_EQ, which would print both binary strings on a
    // mismatch.
    EXPECT_TRUE(got == data) << c.size << ": bytes differ";
    EXPECT_EQ(get->description, "sized");
    EXPECT_EQ(get_progress.empty() ? 0 : get_progress.back(), c.size);
  }
}

// Looks at the raw messages in the stream rather than at what the client reads back, so a mistake
// made the same way in writing and reading would still show.
TEST_F(ObjectStoreTest, WritesChunksAndRecordInTheProtocolShape) {
  const std::string data = Bytes(300000);
  ObjectInfo put = MustPut("docs/report.txt", data);

  json counts = SubjectCounts(AllChunksSubject(bucket_));
  // All three chunks share one subject, which ends in the object's nuid; their order is given by
  // the stream sequence alone. The comparison also shows that no other chunk set exists.
  EXPECT_EQ(counts, json({{ChunkSubject(bucket_, put.nuid), 3}}));
  // Asks for the first message at or after sequence 1 on the chunk subject, which is the object's
  // first chunk. The API returns payloads and headers in base64.
  json first = Api("STREAM.MSG.GET." + StreamName(bucket_),
                   {{"seq", 1}, {"next_by_subj", ChunkSubject(bucket_, put.nuid)}})["message"];
  EXPECT_EQ(base::Base64Decode(first.value("data", ""))->size(), kDefaultChunkSize);

  // The record's subject is spelled out by hand, so the encoding of the name is checked too.
  // Encoding keeps the slash and the dot of docs/report.txt from acting as part of the subject.
  json meta = Api("STREAM.MSG.GET." + StreamName(bucket_),
                  {{"last_by_subj", "$O." + bucket_ + ".M." + base::Base64UrlEncode("docs/report.txt")}})["message"];
  // The rollup header makes each new record replace the previous one on its subject, so the stream
  // keeps one record per object name.
  EXPECT_NE(base::Base64Decode(meta.value("hdrs", ""))->find("Nats-Rollup: sub"), std::string::npos);
  json record = json::parse(*base::Base64Decode(meta.value("data", "")));
  EXPECT_EQ(record["name"], "docs/report.txt");
  EXPECT_EQ(record["bucket"], bucket_);
  EXPECT_EQ(record["nuid"], put.nuid);
  EXPECT_EQ(record["size"], 300000);
  EXPECT_EQ(record["chunks"], 3);
  EXPECT_EQ(record["digest"], ExpectedDigest(data));
  EXPECT_TRUE(record["mtime"].is_string());
  EXPECT_EQ(record["options"], json({{"max_chunk_size", kDefaultChunkSize}}));
  // A live object's record leaves the field out instead of writing false.
  EXPECT_FALSE(record.contains("deleted"));
}

TEST_F(ObjectStoreTest, ReadsAnObjectWrittenByAnotherClient) {
  // Chunks and record published here by hand, as any client of the
  // protocol writes them.
  const std::string data = Bytes(300000);
  const std::string nuid = "KUxsHC4O9ypV7WPAu9BTpa";
  // Cuts the 300000 bytes into two full chunks and a shorter last one; substr stops at the end of
  // the data by itself. The chunks go out before the record, so the record does not name chunks
  // that are still to come.
  for (size_t at = 0; at < data.size(); at += kDefaultChunkSize) {
    PublishToStream("$O." + bucket_ + ".C." + nuid, data.substr(at, kDefaultChunkSize));
  }
  json record = {{"name", "photos/2024/cat.jpg"},
                 {"description", "a cat"},
                 {"headers", {{"Content-Type", {"image/jpeg"}}}},
                 {"options", {{"max_chunk_size", kDefaultChunkSize}}},
                 {"bucket", bucket_},
                 {"nuid", nuid},
                 {"size", 300000},
                 {"mtime", "0001-01-01T00:00:00Z"},
                 {"chunks", 3},
                 {"digest", ExpectedDigest(data)}};
  // One minute of slack keeps small clock differences from failing the comparison below, while the
  // record's own time in year 1 stays far outside it.
  const auto before = std::chrono::system_clock::now() - std::chrono::minutes(1);
  PublishToStream("$O." + bucket_ + ".M." + base::Base64UrlEncode("photos/2024/cat.jpg"), record.dump(), "sub");

  auto info = store_->Info("photos/2024/cat.jpg");
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(info->nuid, nuid);
  EXPECT_EQ(info->headers.at("Content-Type"), std::vector<std::string>{"image/jpeg"});
  EXPECT_GT(info->mtime, before);  // the message's time, not the record's zero time

  std::string got;
  auto get = store_->Get("photos/2024/cat.jpg", WriterTo(got));
  ASSERT_TRUE(get.ok()) << get.error().message();
  EXPECT_TRUE(got == data);

  auto list = store_->List();
  ASSERT_TRUE(list.ok()) << list.error().message();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].name, "photos/2024/cat.jpg");
  EXPECT_EQ((*list)[0].size, 300000u);
}

TEST_F(ObjectStoreTest, FollowsALinkWrittenByAnotherClient) {
  const std::string data = Bytes(1000);
  MustPut("target.bin", data);
  // A link is a record without content: size 0, no chunks, and the target's bucket and name under
  // options.
  json link = {{"name", "alias.bin"}, {"options", {{"link", {{"bucket", bucket_}, {"name", "target.bin"}}}}},
               {"bucket", bucket_},   {"nuid", "LinkNuid0000000000000A"},
               {"size", 0},           {"mtime", "0001-01-01T00:00:00Z"},
               {"chunks", 0}};
  PublishToStream("$O." + bucket_ + ".M." + base::Base64UrlEncode("alias.bin"), link.dump(), "sub");

  std::string got;
  auto get = store_->Get("alias.bin", WriterTo(got));
  ASSERT_TRUE(get.ok()) << get.error().message();
  // The info returned by a get through a link describes the target, not the alias that was asked
  // for.
  EXPECT_EQ(get->name, "target.bin");
  EXPECT_TRUE(got == data);

  json store_link = link;
  store_link["name"] = "whole-store";
  // Without a name the link points to a whole store, which has no single object to read, so the
  // get has to fail.
  store_link["options"]["link"].erase("name");
  PublishToStream("$O." + bucket_ + ".M." + base::Base64UrlEncode("whole-store"), store_link.dump(), "sub");
  EXPECT_FALSE(store_->Get("whole-store", WriterTo(got)).ok());

  json bad_link = link;
  bad_link["name"] = "bad-link";
  // Dots and wildcards have a meaning in NATS subjects, so a bucket name taken from a stored link
  // has to pass the name check before it is used to build one.
  bad_link["options"]["link"]["bucket"] = "a.*";
  PublishToStream("$O." + bucket_ + ".M." + base::Base64UrlEncode("bad-link"), bad_link.dump(), "sub");
  auto refused = store_->Get("bad-link", WriterTo(got));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("invalid object store name"), std::string::npos)
      << refused.error().message();
}

// One unreadable record must not make the rest of the store unusable. Asking for it by name
// reports data loss, listing passes over it, and a put under the same name succeeds although the
// record being replaced cannot be read.
TEST_F(ObjectStoreTest, ADamagedRecordIsReportedAndCanBeReplaced) {
  PublishToStream("$O." + bucket_ + ".M." + base::Base64UrlEncode("broken"), "{not json", "sub");
  auto info = store_->Info("broken");
  ASSERT_FALSE(info.ok());
  EXPECT_TRUE(info.error().Is(base::ErrorKind::kDataLoss)) << info.error().message();
  auto listed = store_->List();
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  EXPECT_TRUE(listed->empty());

  MustPut("broken", "fixed");
  std::string got;
  ASSERT_TRUE(store_->Get("broken", WriterTo(got)).ok());
  EXPECT_EQ(got, "fixed");
}

TEST_F(ObjectStoreTest, DetectsACorruptedChunkByItsDigest) {
  const std::string data = Bytes(300000);
  ObjectInfo put = MustPut("x.bin", data);
  // Replace the last chunk by the same bytes with one flipped: chunk order
  // and sizes stay as they were.
  const std::string chunk_subject = ChunkSubject(bucket_, put.nuid);
  // The last chunk is used because a republished message gets a new, higher sequence. Any other
  // chunk would move behind its successors and change the order, and the test would no longer be
  // about content alone.
  json last = Api("STREAM.MSG.GET." + StreamName(bucket_), {{"last_by_subj", chunk_subject}})["message"];
  std::string bytes = *base::Base64Decode(last.value("data", ""));
  // Exclusive-or with 1 changes the byte whatever its value was, so the digest is bound to differ
  // while the size does not.
  bytes[100] ^= 0x01;
  Api("STREAM.MSG.DELETE." + StreamName(bucket_), {{"seq", last["seq"]}});
  PublishToStream(chunk_subject, bytes);

  std::string got;
  auto get = store_->Get("x.bin", WriterTo(got));
  ASSERT_FALSE(get.ok());
  EXPECT_TRUE(get.error().Is(base::ErrorKind::kDataLoss)) << get.error().message();
}

TEST_F(ObjectStoreTest, DetectsAMissingChunkWithoutWaiting) {
  ObjectInfo put = MustPut("x.bin", Bytes(300000));
  json first = Api("STREAM.MSG.GET." + StreamName(bucket_),
                   {{"seq", 1}, {"next_by_subj", ChunkSubject(bucket_, put.nuid)}})["message"];
  Api("STREAM.MSG.DELETE." + StreamName(bucket_), {{"seq", first["seq"]}});

  std::string got;
  auto get = store_->Get("x.bin", WriterTo(got));
  ASSERT_FALSE(get.ok());
  EXPECT_TRUE(get.error().Is(base::ErrorKind::kDataLoss)) << get.error().message();
  // The message has to name both numbers: the 2 chunks still in the stream and the 3 that the
  // record promises.
  EXPECT_NE(get.error().message().find("2 of its 3 chunks"), std::string::npos) << get.error().message();
}

TEST_F(ObjectStoreTest, ListsObjectsWithDeletedOnesOnRequest) {
  auto empty = store_->List();
  ASSERT_TRUE(empty.ok()) << empty.error().message();
  // An empty store lists as an empty result, not as an error.
  EXPECT_TRUE(empty->empty());

  MustPut("a", "1");
  MustPut("dir/b", "22");
  MustPut("c", "333");
  ASSERT_TRUE(store_->Delete("c").ok());

  // Turns a list into a set with deleted objects marked, so one comparison covers names and
  // deletion flags and does not depend on the order of listing.
  auto names = [](const std::vector<ObjectInfo>& objects) {
    std::set<std::string> out;
    for (const auto& object : objects) out.insert(object.name + (object.deleted ? " (deleted)" : ""));
    return out;
  };
  auto live = store_->List();
  ASSERT_TRUE(live.ok()) << live.error().message();
  EXPECT_EQ(names(*live), (std::set<std::string>{"a", "dir/b"}));
  auto all = store_->List(/*include_deleted=*/true);
  ASSERT_TRUE(all.ok()) << all.error().message();
  EXPECT_EQ(names(*all), (std::set<std::string>{"a", "dir/b", "c (deleted)"}));
}

TEST_F(ObjectStoreTest, ListsEveryObjectOfALargeStore) {
  // Enough objects that a listing which stops early would come up short. The size check and the
  // set of names work together: 450 entries with 450 different names leave no room for omissions
  // or duplicates.
  for (int i = 0; i < 450; ++i) MustPut("item-" + std::to_string(i), std::to_string(i));
  auto list = store_->List();
  ASSERT_TRUE(list.ok()) << list.error().message();
  ASSERT_EQ(list->size(), 450u);
  std::set<std::string> names;
  for (const auto& object : *list) names.insert(object.name);
  EXPECT_EQ(names.size(), 450u);
  EXPECT_TRUE(names.count("item-449"));
}

// Two threads put through the same store object, so anything shared between its uploads is put to
// the test. The data is large enough for several chunks each, which lets the two uploads mix in
// the stream.
TEST_F(ObjectStoreTest, ConcurrentPutsIntoOneStoreBothLand) {
  const std::string first = Bytes(600000);
  const std::string second = Bytes(500000);
  // The results start as errors, so a put that did not run cannot pass for a success. The other
  // thread writes a, which is read only after join().
  base::Result<ObjectInfo> a = base::Error("not run");
  base::Result<ObjectInfo> b = base::Error("not run");
  std::thread other([&] { a = store_->Put(ObjectMeta{.name = "a"}, ReaderOf(first)); });
  b = store_->Put(ObjectMeta{.name = "b"}, ReaderOf(second));
  other.join();
  ASSERT_TRUE(a.ok()) << a.error().message();
  ASSERT_TRUE(b.ok()) << b.error().message();
  std::string got_a, got_b;
  ASSERT_TRUE(store_->Get("a", WriterTo(got_a)).ok());
  ASSERT_TRUE(store_->Get("b", WriterTo(got_b)).ok());
  EXPECT_TRUE(got_a == first);
  EXPECT_TRUE(got_b == second);
}

TEST_F(ObjectStoreTest, AFailingReaderLeavesNoObjectAndNoChunks) {
  const std::string data = Bytes(1000000);
  auto read = ReaderOf(data);
  int reads = 0;
  auto failing_read = [&](char* buffer, size_t size) {
    // The five reads before this one deliver at most 5 * 50000 = 250000 of the 1000000 bytes, so
    // the upload breaks off part-way.
    if (++reads == 6) return activity::IoResult{0, base::Error("disk gone")};
    return read(buffer, size);
  };
  auto put = store_->Put(ObjectMeta{.name = "x"}, failing_read);
  ASSERT_FALSE(put.ok());
  EXPECT_NE(put.error().message().find("disk gone"), std::string::npos) << put.error().message();
  EXPECT_TRUE(IsObjectNotFound(store_->Info("x").error()));
  // An absent record would not be enough: chunks already sent must be purged as well, since no
  // record would lead to them any more.
  EXPECT_TRUE(SubjectCounts(AllChunksSubject(bucket_)).empty());
}

TEST_F(ObjectStoreTest, DeletingAnObjectLeavesARecordAndRemovesItsChunks) {
  ObjectInfo put = MustPut("gone.txt", Bytes(200000));
  ASSERT_TRUE(store_->Delete("gone.txt").ok());

  auto info = store_->Info("gone.txt");
  ASSERT_FALSE(info.ok());
  EXPECT_TRUE(IsObjectNotFound(info.error()));
  // The deletion is itself a record, one with the deleted flag set and size 0. It is visible only
  // when deleted objects are asked for.
  auto tombstone = store_->Info("gone.txt", /*include_deleted=*/true);
  ASSERT_TRUE(tombstone.ok()) << tombstone.error().message();
  EXPECT_TRUE(tombstone->deleted);
  EXPECT_EQ(tombstone->size, 0u);
  EXPECT_TRUE(SubjectCounts(ChunkSubject(bucket_, put.nuid)).empty());

  std::string got;
  EXPECT_TRUE(IsObjectNotFound(store_->Get("gone.txt", WriterTo(got)).error()));
  // Deleting an object that is already deleted counts as not found, the same as for a name that
  // was never stored.
  EXPECT_TRUE(IsObjectNotFound(store_->Delete("gone.txt").error()));
}

TEST_F(ObjectStoreTest, ReplacingAnObjectRemovesTheOldChunks) {
  ObjectInfo first = MustPut("x", Bytes(200000));
  ObjectInfo second = MustPut("x", "new");
  // Each put gets a chunk set of its own, even under the same name, so the old chunks can be
  // removed without touching the new ones.
  EXPECT_NE(first.nuid, second.nuid);
  EXPECT_EQ(SubjectCounts(AllChunksSubject(bucket_)), json({{ChunkSubject(bucket_, second.nuid), 1}}));
  std::string got;
  ASSERT_TRUE(store_->Get("x", WriterTo(got)).ok());
  EXPECT_EQ(got, "new");
}

// What a put or delete tells its journal: the chunk sets it may leave,
// written down before its first chunk or its record reaches the store, and
// how it ended. Events name the put or delete by its ID (a put's is its own
// chunk set).
class RecordingJournal : public ChunkJournal {
 public:
  // The callback runs inside Begin, which lets a test look at the stream at the moment the chunk
  // sets are written down.
  explicit RecordingJournal(std::function<void(const ChunkSets&)> on_begin = nullptr)
      : on_begin_(std::move(on_begin)) {}
  base::Status Begin(const ChunkSets& sets) override {
    if (on_begin_) on_begin_(sets);
    // Kept so that a test can learn the ID of a delete or of a failed put, neither of which
    // returns it.
    last_begun = sets;
    events.push_back("begin " + sets.id + " replacing " + (sets.replaced_nuid.empty() ? "-" : sets.replaced_nuid));
    // The event is recorded even when Begin is told to fail, so a refused put or delete still
    // shows one begin event in the list.
    return fail_begin ? base::Status(base::Error("cannot write it down")) : base::Ok();
  }
  // Adds one removal per settled event, so removals[0] belongs to the first of them and not to the
  // first event. The finished flag separates work that succeeded from work that failed but was
  // cleaned up.
  void Settled(const ChunkSets& sets, const UnusedChunkRemoval& removal, bool finished) override {
    events.push_back((finished ? "settled " : "settled unfinished ") + sets.id);
    removals.push_back(removal);
  }
  void LeftBehind(const ChunkSets& sets) override { events.push_back("left behind " + sets.id); }

  bool fail_begin = false;
  std::vector<std::string> events;
  std::vector<UnusedChunkRemoval> removals;
  ChunkSets last_begun;

 private:
  std::function<void(const ChunkSets&)> on_begin_;
};

TEST_F(ObjectStoreTest, APutWritesItsChunkSetsDownBeforeItsFirstChunkAndSettlesThemAtItsEnd) {
  ObjectInfo old = MustPut("x", Bytes(200000));
  // A placeholder that tells a callback that did not run apart from one that ran and found no
  // chunks, which gives "{}".
  std::string chunks_at_begin = "not asked";
  RecordingJournal journal([&](const ChunkSets& sets) {
    chunks_at_begin = SubjectCounts(ChunkSubject(bucket_, sets.nuid)).dump();
  });
  auto put = store_->Put(ObjectMeta{.name = "x"}, ReaderOf(Bytes(300000)), TransferOptions{.journal = &journal});
  ASSERT_TRUE(put.ok()) << put.error().message();
  EXPECT_EQ(chunks_at_begin, "{}");
  EXPECT_EQ(journal.events,
            (std::vector<std::string>{"begin " + put->nuid + " replacing " + old.nuid, "settled " + put->nuid}));
  // Only the new object's three chunks remain, so the old set, named as replaced in the begin
  // event, was removed before the put returned.
  EXPECT_EQ(SubjectCounts(AllChunksSubject(bucket_)), json({{ChunkSubject(bucket_, put->nuid), 3}}));

  // A failed put settles too once its chunks are gone; the old object stays.
  RecordingJournal failed_journal;
  const std::string data = Bytes(1000000);
  auto read = ReaderOf(data);
  int reads = 0;
  auto failing_read = [&](char* buffer, size_t size) {
    if (++reads == 6) return activity::IoResult{0, base::Error("disk gone")};
    return read(buffer, size);
  };
  auto failed = store_->Put(ObjectMeta{.name = "x"}, failing_read, TransferOptions{.journal = &failed_journal});
  ASSERT_FALSE(failed.ok());
  // Checked with ASSERT because the lines below index into the list.
  ASSERT_EQ(failed_journal.events.size(), 2u);
  // rfind with position 0 can match only at the start, so a result of 0 means the event begins
  // with this word. The ID after it is not compared.
  EXPECT_EQ(failed_journal.events[0].rfind("begin ", 0), 0u);
  EXPECT_EQ(failed_journal.events[1].rfind("settled unfinished ", 0), 0u);
  // Removing its own chunks is what allows a failed put to settle; otherwise the journal would
  // have to keep them.
  EXPECT_TRUE(failed_journal.removals[0].own_removed);
  EXPECT_EQ(SubjectCounts(AllChunksSubject(bucket_)), json({{ChunkSubject(bucket_, put->nuid), 3}}));
}

TEST_F(ObjectStoreTest, APutWhoseChunkSetsCannotBeWrittenDownSendsNothing) {
  const uint64_t stored_before = LastSequence();
  RecordingJournal journal;
  journal.fail_begin = true;
  auto put = store_->Put(ObjectMeta{.name = "x"}, ReaderOf(Bytes(300000)), TransferOptions{.journal = &journal});
  ASSERT_FALSE(put.ok());
  EXPECT_NE(put.error().message().find("cannot write it down"), std::string::npos) << put.error().message();
  // The sequence is compared instead of the chunk count, because chunks that were sent and then
  // purged would leave the count at zero as well.
  EXPECT_EQ(LastSequence(), stored_before);
  // Just the begin event: a put that sent nothing has nothing to settle or leave behind.
  EXPECT_EQ(journal.events.size(), 1u);
}

// A delete writes down the chunk set it removes while the object's record
// still names it, and strikes it off once the chunks are gone; one that
// cannot write it down stores no deletion.
TEST_F(ObjectStoreTest, ADeleteWritesItsChunkSetDownBeforeItsRecordAndSettlesItOnceTheChunksAreGone) {
  ObjectInfo put = MustPut("x", Bytes(300000));
  bool live_at_begin = false;
  // Looks the object up from inside Begin. It must still be live there, because after the
  // deletion's record is stored nothing else names the chunk set.
  RecordingJournal journal([&](const ChunkSets&) { live_at_begin = store_->Info("x").ok(); });
  ASSERT_TRUE(store_->Delete("x", &journal).ok());
  EXPECT_TRUE(live_at_begin);
  ASSERT_EQ(journal.events.size(), 2u);
  const std::string id = journal.last_begun.id;
  // A delete has no chunks of its own, so its ID is a fresh one. The object's set appears as the
  // replaced one instead.
  EXPECT_NE(id, put.nuid);
  EXPECT_EQ(journal.events, (std::vector<std::string>{"begin " + id + " replacing " + put.nuid, "settled " + id}));
  EXPECT_TRUE(journal.removals[0].replaced_removed);
  EXPECT_TRUE(IsObjectNotFound(store_->Info("x").error()));
  EXPECT_EQ(SubjectCounts(AllChunksSubject(bucket_)), json::object());

  // Nothing to delete: nothing written down.
  RecordingJournal again;
  EXPECT_TRUE(IsObjectNotFound(store_->Delete("x", &again).error()));
  EXPECT_TRUE(again.events.empty());

  ObjectInfo kept = MustPut("y", Bytes(1000));
  const uint64_t stored_before = LastSequence();
  RecordingJournal failing;
  failing.fail_begin = true;
  auto refused = store_->Delete("y", &failing);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("cannot write it down"), std::string::npos) << refused.error().message();
  // Neither a deletion record nor anything else reached the stream, so the object stays as it was.
  EXPECT_EQ(LastSequence(), stored_before);
  auto still = store_->Info("y");
  ASSERT_TRUE(still.ok()) << still.error().message();
  EXPECT_EQ(still->nuid, kept.nuid);
}

// Chunk sets named by no record are what a put cut short leaves; those a
// record names belong to a live object, whoever asks to remove them.
TEST_F(ObjectStoreTest, RemovingUnusedChunksKeepsEverySetARecordNames) {
  ObjectInfo live = MustPut("live", Bytes(300000));
  ObjectInfo deleted = MustPut("deleted", Bytes(1000));
  ASSERT_TRUE(store_->Delete("deleted").ok());
  struct Case {
    const char* name;
    ChunkSets sets;
    std::vector<std::string> stray;  // chunk sets given a chunk first
    std::vector<std::string> gone;
  };
  // Each entry gives the put's or delete's ID, the bucket, the object, its own chunk set and the
  // replaced one. What the record now says decides: in the first case live names the put's own
  // set, so OLDSET goes; in the second it still names the replaced set, so NEWSET goes. With a
  // deletion record or none at all, both sets go. An empty string means there is no such set, as
  // for a delete's own chunks.
  const Case cases[] = {
      {"a put that stored its record", {"OLDSET", bucket_, "live", live.nuid, "OLDSET"}, {"OLDSET"}, {"OLDSET"}},
      {"a put cut short", {"NEWSET", bucket_, "live", "NEWSET", live.nuid}, {"NEWSET"}, {"NEWSET"}},
      {"a first put cut short", {"FIRSTSET", bucket_, "absent", "FIRSTSET", ""}, {"FIRSTSET"}, {"FIRSTSET"}},
      {"a put of an object deleted since",
       {"LATESET", bucket_, "deleted", "LATESET", deleted.nuid},
       {"LATESET", deleted.nuid},
       {"LATESET", deleted.nuid}},
      {"a delete that stored its record", {"DELETE1", bucket_, "deleted", "", deleted.nuid}, {deleted.nuid},
       {deleted.nuid}},
      {"a delete whose record was not stored", {"DELETE2", bucket_, "live", "", live.nuid}, {}, {}},
  };
  for (const Case& c : cases) {
    // Gives the sets something to remove. The deleted object's own chunks went with its deletion,
    // so a chunk is put back under its nuid, as if that removal had been interrupted.
    for (const std::string& stray : c.stray) PublishToStream(ChunkSubject(bucket_, stray), "stray");
    ASSERT_TRUE(store_->RemoveUnusedChunks(c.sets).ok()) << c.name;
    for (const std::string& gone : c.gone) {
      EXPECT_TRUE(SubjectCounts(ChunkSubject(bucket_, gone)).empty()) << c.name << ": " << gone;
    }
    // Repeated after each case, since most cases name the live object's set as the put's own or
    // the replaced one, and its three chunks must survive them all.
    EXPECT_EQ(SubjectCounts(ChunkSubject(bucket_, live.nuid)), json({{ChunkSubject(bucket_, live.nuid), 3}}))
        << c.name;
  }
  std::string got;
  ASSERT_TRUE(store_->Get("live", WriterTo(got)).ok());
  EXPECT_TRUE(got == Bytes(300000));

  // When the whole store is gone its chunks are gone too, so the removal has to succeed. An error
  // here would leave the entry unfinished for good.
  ObjectStore missing(*client_->Create(StoreConfig{.bucket = bucket_ + "_gone"}));
  ASSERT_TRUE(client_->Delete(bucket_ + "_gone").ok());
  EXPECT_TRUE(missing.RemoveUnusedChunks({"SET", bucket_ + "_gone", "x", "SET", ""}).ok());
}

// A put that read the record it replaces before a racing put of the same
// name stored its own: its record, stored later, replaces the racing one,
// and the racing put's chunks go with it. Whether an object was there before
// or not, one chunk set stays: the one the record names. The later put's
// reader holds it until the earlier put has ended.
TEST_F(ObjectStoreTest, APutRacingAnotherOfTheSameNameRemovesTheChunksOfTheRecordItReplaced) {
  // Carried over from the first round to the second: the four chunks of "replaced" are still in
  // the store while "new" is tested, and must stay.
  json expected_chunks = json::object();
  for (const bool existed : {true, false}) {
    const std::string name = existed ? "replaced" : "new";
    SCOPED_TRACE(name);
    // A dash is what the journal writes when nothing is replaced, so the expected events below fit
    // both rounds.
    const std::string before = existed ? MustPut(name, Bytes(1000)).nuid : "-";
    if (existed) expected_chunks[ChunkSubject(bucket_, before)] = 1;
    ASSERT_EQ(SubjectCounts(AllChunksSubject(bucket_)), expected_chunks);

    const std::string data = Bytes(3 * kDefaultChunkSize + 1);
    // The two promises fix the order: the later put signals that it has started reading, and then
    // waits until the earlier one is stored.
    std::promise<void> later_reading, earlier_done;
    auto read = ReaderOf(data);
    bool first_read = true;
    auto waiting_read = [&](char* buffer, size_t size) {
      // exchange returns true once and false afterwards, so only the first read waits. A second
      // set_value on the same promise would throw.
      if (std::exchange(first_read, false)) {
        later_reading.set_value();
        earlier_done.get_future().wait();
      }
      return read(buffer, size);
    };
    RecordingJournal journal;
    base::Result<ObjectInfo> later = base::Error("not run");
    std::thread later_put(
        [&] { later = store_->Put(ObjectMeta{.name = name}, waiting_read, TransferOptions{.journal = &journal}); });
    later_reading.get_future().wait();
    // Goes through while the other put is held in its reader, and so becomes the record that the
    // later put really replaces. MustPut does not end the test on failure, so the promise is still
    // kept and the thread joined.
    ObjectInfo earlier = MustPut(name, Bytes(2 * kDefaultChunkSize));
    earlier_done.set_value();
    later_put.join();
    ASSERT_TRUE(later.ok()) << later.error().message();

    // The put begins twice under one ID. First it names the record it saw at its start, then,
    // after finding that another was stored meanwhile, the earlier put's set. That set is written
    // down as well before it is removed, and one settled event closes both.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"begin " + later->nuid + " replacing " + before,
                                                        "begin " + later->nuid + " replacing " + earlier.nuid,
                                                        "settled " + later->nuid}));
    // The first object's chunk was removed by the earlier put, which replaced it.
    if (existed) expected_chunks.erase(ChunkSubject(bucket_, before));
    // Three full chunks and one byte make four chunks. The earlier put's two are not expected any
    // more.
    expected_chunks[ChunkSubject(bucket_, later->nuid)] = 4;
    EXPECT_EQ(SubjectCounts(AllChunksSubject(bucket_)), expected_chunks);
    std::string got;
    ASSERT_TRUE(store_->Get(name, WriterTo(got)).ok());
    EXPECT_TRUE(got == data);
  }
}

// A delete that looked the object up before a racing put stored a new one:
// the deletion, stored later, deletes the new object and removes its chunks
// (not those of the object it looked up, whose record is gone). A proxy holds
// the deletion's record back until the put has ended.
TEST_F(ObjectStoreTest, ADeleteRacingAPutDeletesTheObjectWhoseRecordItReplacedWithItsChunks) {
  MustPut("x", Bytes(1000));
  ProxiedStore proxied;
  // The proxy holds back only messages to the record subject of x; the delete's lookup of the
  // object passes through.
  ASSERT_NO_FATAL_FAILURE(OpenThroughProxy(MetaSubject(bucket_, "x"), proxied));
  proxied.proxy->Hold();
  base::Status deleted = base::Error("not run");
  std::thread deleting([&] { deleted = proxied.store->Delete("x"); });
  // A held record shows that the delete has finished its lookup and found the first object. Only
  // then may the new put start, or the delete would look up the new object and there would be no
  // race.
  ASSERT_TRUE(Eventually(std::chrono::seconds(30), "the deletion's record to be held",
                         [&] { return proxied.proxy->held() == 1; }));
  // Goes over the direct connection, so its record is stored ahead of the deletion that is waiting
  // in the proxy.
  MustPut("x", Bytes(3 * kDefaultChunkSize));
  // Anything answered on the deleting connection lets the held record go.
  ASSERT_TRUE(proxied.jsm->Request("STREAM.INFO." + StreamName(bucket_)).ok());
  deleting.join();
  ASSERT_TRUE(deleted.ok()) << deleted.error().message();

  EXPECT_TRUE(IsObjectNotFound(store_->Info("x").error()));
  // The put removed the first object's chunk, and the delete the three chunks of the new one.
  EXPECT_EQ(SubjectCounts(AllChunksSubject(bucket_)), json::object());
}

// A put whose record reaches the store only after the put stopped waiting
// for its acknowledgement: removing the put's chunks then would leave the
// record naming chunks that are gone, and the object it replaced lost. The
// put leaves its chunk sets to its journal; looked at once the record is
// stored, they lose the replaced object's chunks and keep the new ones. A
// proxy holds the record back until the put has given up waiting, and past
// the flushes of the put's connection: until the first request after it is
// answered.
TEST_F(ObjectStoreTest, APutWhoseRecordIsStoredAfterItsTimeOutLeavesItsChunksToTheJournal) {
  ObjectInfo old = MustPut("x", Bytes(1000));
  ProxiedStore proxied;
  ASSERT_NO_FATAL_FAILURE(OpenThroughProxy(MetaSubject(bucket_, "x"), proxied));
  // A plain Hold() would end as soon as a flush of the connection is answered, and the record
  // would be stored too early for this test.
  proxied.proxy->HoldPastPings();
  RecordingJournal journal;
  const std::string data = Bytes(2 * kDefaultChunkSize + 7);
  auto put = proxied.store->Put(ObjectMeta{.name = "x"}, ReaderOf(data), TransferOptions{.journal = &journal});
  ASSERT_FALSE(put.ok());
  EXPECT_TRUE(put.error().Is(base::ErrorKind::kTimeout)) << put.error().message();
  // Copied from the journal because the failed put returns no info, so its chunk set is known only
  // from what was written down.
  const ChunkSets sets = journal.last_begun;
  // There is no settled event: after a time-out the put cannot know whether its record will be
  // stored, so it removes neither set.
  EXPECT_EQ(journal.events, (std::vector<std::string>{"begin " + sets.id + " replacing " + old.nuid,
                                                      "left behind " + sets.id}));

  // Anything answered on the put's connection lets the held record go.
  ASSERT_TRUE(proxied.jsm->Request("STREAM.INFO." + StreamName(bucket_)).ok());
  ASSERT_TRUE(proxied.proxy->WaitReleased(std::chrono::seconds(30)));
  // The release only means that the record was passed on. Polling over the direct connection waits
  // until the server has stored it, as the removal below decides by the record it finds.
  ASSERT_TRUE(Eventually(std::chrono::seconds(30), "the held record to be stored", [&] {
    auto info = store_->Info("x");
    return info.ok() && info->nuid == sets.nuid;
  }));
  auto removal = store_->RemoveUnusedChunks(sets);
  ASSERT_TRUE(removal.ok()) << removal.error().message();
  // The record now names the put's own set, so that set stays and only the replaced object's
  // chunks are removed.
  EXPECT_FALSE(removal->own_removed);
  EXPECT_TRUE(removal->replaced_removed);
  // Two full chunks and 7 bytes make three chunks, all still there.
  EXPECT_EQ(SubjectCounts(AllChunksSubject(bucket_)), json({{ChunkSubject(bucket_, sets.nuid), 3}}));
  std::string got;
  auto get = store_->Get("x", WriterTo(got));
  ASSERT_TRUE(get.ok()) << get.error().message();
  EXPECT_TRUE(got == data);
}

TEST_F(ObjectStoreTest, ASealedStoreRefusesPutsAndStillServesGets) {
  MustPut("kept", "data");
  // JetStream does not allow a sealed stream to be opened again, so this relies on each test
  // having a store of its own.
  ASSERT_TRUE(store_->Seal().ok());
  auto status = store_->Status();
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->sealed);

  auto put = store_->Put(ObjectMeta{.name = "refused"}, ReaderOf(Bytes(10)));
  ASSERT_FALSE(put.ok());
  EXPECT_NE(put.error().message().find("sealed"), std::string::npos) << put.error().message();
  // The refused put must not leave a record either.
  EXPECT_TRUE(IsObjectNotFound(store_->Info("refused").error()));
  std::string got;
  ASSERT_TRUE(store_->Get("kept", WriterTo(got)).ok());
  EXPECT_EQ(got, "data");
}

TEST_F(ObjectStoreTest, CreatesListsAndDeletesStores) {
  // The bucket name starts with the same prefix that stream names get, to show that the prefix is
  // added each time and not recognised as already present.
  auto prefixed = client_->Create(StoreConfig{.bucket = "OBJ_" + bucket_, .ttl = std::chrono::hours(24)});
  ASSERT_TRUE(prefixed.ok()) << prefixed.error().message();

  auto names = client_->Names();
  ASSERT_TRUE(names.ok()) << names.error().message();
  EXPECT_NE(std::find(names->begin(), names->end(), bucket_), names->end());
  EXPECT_NE(std::find(names->begin(), names->end(), "OBJ_" + bucket_), names->end());

  MustPut("a", Bytes(1000));
  auto statuses = client_->Statuses();
  ASSERT_TRUE(statuses.ok()) << statuses.error().message();
  // Searches by bucket because the server holds more than one store here, and their order is not
  // part of the test.
  auto mine = std::find_if(statuses->begin(), statuses->end(), [&](const auto& s) { return s.bucket == bucket_; });
  ASSERT_NE(mine, statuses->end());
  EXPECT_EQ(mine->description, "test store");
  EXPECT_EQ(mine->storage, "file");
  EXPECT_EQ(mine->replicas, 1);
  EXPECT_EQ(mine->stream_name, "OBJ_" + bucket_);
  // More than the object's 1000 bytes, because the stream's size also counts the record and what
  // is stored along with each message.
  EXPECT_GT(mine->size, 1000u);
  EXPECT_FALSE(mine->sealed);
  auto other = client_->Open("OBJ_" + bucket_);
  ASSERT_TRUE(other.ok());
  // The lifetime is read back through a newly opened store, so it comes from the server's
  // configuration and not from the values passed to Create.
  EXPECT_EQ(other->Status()->ttl, std::chrono::hours(24));

  // Deleting the store OBJ_<b> deletes the stream OBJ_OBJ_<b>, not OBJ_<b>.
  ASSERT_TRUE(client_->Delete("OBJ_" + bucket_).ok());
  EXPECT_TRUE(IsStoreNotFound(client_->Open("OBJ_" + bucket_).error()));
  // Bucket is still there, so the deletion hit only the store with the longer name.
  EXPECT_TRUE(client_->Open(bucket_).ok());
  EXPECT_TRUE(IsStoreNotFound(client_->Delete("OBJ_" + bucket_).error()));
  // A dot would split the name into two parts of a subject, so such a name is refused.
  EXPECT_FALSE(client_->Open("bad.name").ok());
}

TEST_F(ObjectStoreTest, ACanceledPutLeavesNoObjectAndNoChunks) {
  MustPut("x", "old");
  auto context = base::Context::WithCancel(base::Context::Background());
  const std::string data = Bytes(1000000);
  auto read = ReaderOf(data);
  int reads = 0;
  auto canceling_read = [&](char* buffer, size_t size) {
    // The reader itself goes on delivering data after the cancel, so the put has to notice the
    // context on its own. At most 7 * 50000 = 350000 of the 1000000 bytes were read before.
    if (++reads == 8) context->Cancel();
    return read(buffer, size);
  };
  auto put = store_->Put(ObjectMeta{.name = "x"}, canceling_read, TransferOptions{.context = context});
  ASSERT_FALSE(put.ok());
  EXPECT_TRUE(put.error().Is(base::ErrorKind::kCancelled)) << put.error().message();

  std::string got;
  ASSERT_TRUE(store_->Get("x", WriterTo(got)).ok());
  EXPECT_EQ(got, "old");
  // One subject left means one chunk set, that of the old object, whose content was just read
  // back.
  EXPECT_EQ(SubjectCounts(AllChunksSubject(bucket_)).size(), 1u);
}

// Chunks still on their way when an upload is canceled can reach the stream
// after the clean-up's purge: through a cluster node that does not lead the
// store's stream they travel apart from it. A proxy between the client and
// the real server makes them do so every time: it holds back the chunks
// published after a point until something the client sends next has been
// answered.
TEST_F(ObjectStoreTest, ACanceledPutPurgesTheChunksStillOnTheirWay) {
  MustPut("x", "old");
  ProxiedStore proxied;
  // With an empty nuid the subject is the common beginning of all chunk subjects in this store,
  // which is needed because the put's own nuid is not known yet.
  ASSERT_NO_FATAL_FAILURE(OpenThroughProxy(ChunkSubject(bucket_, ""), proxied));
  testsupport::HoldingProxy* const proxy = proxied.proxy.get();
  // Taken after the old object was stored, so the comparison below counts only what the canceled
  // put sends.
  const uint64_t stored_before = LastSequence();

  auto context = base::Context::WithCancel(base::Context::Background());
  const std::string data = Bytes(12 * kDefaultChunkSize);
  auto read = ReaderOf(data);
  size_t offered = 0;
  auto holding_read = [&](char* buffer, size_t size) {
    // Chunks 3 to 7 are held on their way; reading chunk 8 cancels.
    if (offered >= 3 * kDefaultChunkSize) proxy->Hold();
    if (offered >= 8 * kDefaultChunkSize) context->Cancel();
    activity::IoResult result = read(buffer, size);
    // Counts the bytes actually read, not the size asked for, as the reader delivers at most 50000
    // at a time.
    offered += result.n;
    return result;
  };
  auto put = proxied.store->Put(ObjectMeta{.name = "x"}, holding_read, TransferOptions{.context = context});
  ASSERT_FALSE(put.ok());
  EXPECT_TRUE(put.error().Is(base::ErrorKind::kCancelled)) << put.error().message();
  // Makes sure the situation arose at all; without held chunks the test would pass without showing
  // anything.
  EXPECT_GT(proxy->held(), 0u);
  ASSERT_TRUE(proxy->WaitReleased(std::chrono::seconds(30)));

  // Every chunk the server was sent is stored (then purged, or left behind).
  const uint64_t sent = proxy->forwarded();
  ASSERT_TRUE(Eventually(std::chrono::seconds(30), "the stream to take the chunks it was sent",
                         [&] { return LastSequence() >= stored_before + sent; }))
      << sent << " chunks sent";
  EXPECT_EQ(SubjectCounts(AllChunksSubject(bucket_)).size(), 1u) << "only the old object's chunks stay";
  std::string got;
  ASSERT_TRUE(store_->Get("x", WriterTo(got)).ok());
  EXPECT_EQ(got, "old");
}

TEST_F(ObjectStoreTest, ACanceledGetStopsBetweenChunks) {
  MustPut("x", Bytes(5 * kDefaultChunkSize));
  auto context = base::Context::WithCancel(base::Context::Background());
  size_t written = 0;
  auto canceling_write = [&](std::string_view data) {
    written += data.size();
    // Cancels during the first write but still reports success, so the get can stop only because
    // of the context.
    context->Cancel();
    return activity::IoResult{data.size(), base::Ok()};
  };
  auto get = store_->Get("x", canceling_write, TransferOptions{.context = context});
  ASSERT_FALSE(get.ok());
  EXPECT_TRUE(get.error().Is(base::ErrorKind::kCancelled)) << get.error().message();
  // The writer is given a whole chunk at a time, so exactly one of the five arrived before the get
  // stopped.
  EXPECT_EQ(written, kDefaultChunkSize);
}

// Longer than the chunks the get may hold in memory, so that receiving
// must stop on the writer's failure rather than on the last chunk.
TEST_F(ObjectStoreTest, AFailingWriterStopsTheGetWithItsError) {
  MustPut("x", Bytes(200 * kDefaultChunkSize));
  int writes = 0;
  auto failing_write = [&](std::string_view data) {
    if (++writes == 2) return activity::IoResult{0, base::Error("disk full")};
    return activity::IoResult{data.size(), base::Ok()};
  };
  std::vector<uint64_t> progress;
  auto get = store_->Get("x", failing_write,
                         TransferOptions{.on_progress = [&](uint64_t done) { progress.push_back(done); }});
  ASSERT_FALSE(get.ok());
  EXPECT_NE(get.error().message().find("disk full"), std::string::npos) << get.error().message();
  // After the failure the writer must not be called again, even though further chunks may already
  // have been received.
  EXPECT_EQ(writes, 2);
  // Progress is reported only for data that the writer accepted, so the second chunk does not
  // appear.
  EXPECT_EQ(progress, std::vector<uint64_t>{kDefaultChunkSize});
}

// The same on a real 3-node cluster, through a node that does not lead the
// store's stream: uploads canceled part-way leave no chunk behind.
TEST(ObjectStoreClusterTest, CanceledPutsThroughANodeThatDoesNotLeadTheStreamLeaveNoChunks) {
  testsupport::NatsServerOptions three;
  three.nodes = 3;
  auto cluster = testsupport::NatsServer::Start(three);
  ASSERT_TRUE(cluster.ok()) << cluster.error().message();
  // Returns null when the connection fails, because a lambda that returns a value cannot use
  // ASSERT; callers check the pointer.
  auto connect = [&](int node) {
    auto conn = natsutil::Connection::Connect(testsupport::UserConnectOptions((*cluster)->url(node), "app", "app-secret"));
    EXPECT_TRUE(conn.ok()) << conn.error().message();
    return conn.ok() ? *conn : nullptr;
  };
  auto first = connect(0);
  ASSERT_TRUE(first);
  connection::JetStreamManager first_jsm(first, connection::JetStreamManagerOptions{});
  auto first_js = natsutil::JetStreamContext::New(first);
  ASSERT_TRUE(first_js.ok());
  ObjectStoreClient first_client(platform::Env::Default(), first_jsm, *first_js);
  const std::string bucket = "ClusterCancel";
  // Set-up, not what is tested: a cluster this new, on a busy machine, can
  // still lose a first API request to a leader change. The create is
  // idempotent, so it is asked again.
  auto created = first_client.Create(StoreConfig{.bucket = bucket});
  // Two more attempts at most, three in all.
  for (int attempt = 1; attempt < 3 && !created.ok(); ++attempt) {
    created = first_client.Create(StoreConfig{.bucket = bucket});
  }
  ASSERT_TRUE(created.ok()) << created.error().message();
  auto info = first_jsm.Request("STREAM.INFO." + StreamName(bucket));
  ASSERT_TRUE(info.ok()) << info.error().message();
  const std::string leader = (*info)["cluster"].value("leader", "");
  // Finds a node that is not the leader by comparing the server names, which end in the node's
  // index. If zorv-test-0 leads, node 1 is used, otherwise node 0.
  int follower = 0;
  while (follower < 3 && leader == "zorv-test-" + std::to_string(follower)) ++follower;

  auto conn = connect(follower);
  ASSERT_TRUE(conn);
  connection::JetStreamManager jsm(conn, connection::JetStreamManagerOptions{});
  auto js = natsutil::JetStreamContext::New(conn);
  ASSERT_TRUE(js.ok());
  ObjectStoreClient client(platform::Env::Default(), jsm, *js);
  auto store = client.Open(bucket);
  ASSERT_TRUE(store.ok()) << store.error().message();
  // Asks over the first connection. A failed request gives 0, which the waiting loop below takes
  // as not there yet and tries again.
  auto last_sequence = [&] {
    auto now = first_jsm.Request("STREAM.INFO." + StreamName(bucket));
    return now.ok() ? (*now)["state"].value("last_seq", uint64_t{0}) : uint64_t{0};
  };

  const std::string data = Bytes(128 * kDefaultChunkSize);
  for (int trial = 0; trial < 5; ++trial) {
    SCOPED_TRACE(trial);
    // Read anew for each trial, since the sequence keeps counting the purged chunks of earlier
    // ones.
    const uint64_t stored_before = last_sequence();
    auto context = base::Context::WithCancel(base::Context::Background());
    auto read = ReaderOf(data);
    size_t offered = 0;
    // The cancel moves from 20 chunks in the first trial to 20 + 15 * 4 = 80 in the last, always
    // well short of the 128 chunks of data, so no put can finish before it.
    const size_t cancel_at = (20 + 15 * trial) * kDefaultChunkSize;
    auto canceling_read = [&](char* buffer, size_t size) {
      if (offered >= cancel_at) context->Cancel();
      activity::IoResult result = read(buffer, size);
      offered += result.n;
      return result;
    };
    auto put = store->Put(ObjectMeta{.name = "big"}, canceling_read, TransferOptions{.context = context});
    ASSERT_FALSE(put.ok());
    ASSERT_TRUE(put.error().Is(base::ErrorKind::kCancelled)) << put.error().message();
    // The chunks read before the cancel were published; once the stream has
    // taken them all, none may be left.
    const uint64_t published = cancel_at / kDefaultChunkSize;
    ASSERT_TRUE(Eventually(std::chrono::seconds(30), "the stream to take the chunks read before the cancel",
                           [&] { return last_sequence() >= stored_before + published; }))
        << published << " chunks published";
    auto counts = jsm.Request("STREAM.INFO." + StreamName(bucket), json{{"subjects_filter", AllChunksSubject(bucket)}});
    ASSERT_TRUE(counts.ok());
    // This number covers the whole stream and not only the filtered subjects, so it also shows
    // that no canceled put left a record.
    EXPECT_EQ((*counts)["state"].value("messages", uint64_t{0}), 0u) << (*counts)["state"].dump();
  }
}

}  // namespace
}  // namespace zorv::objectstore
