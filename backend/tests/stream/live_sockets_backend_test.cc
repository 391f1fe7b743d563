// The live traffic and live messages sockets and the message page headers
// of the running backend against a real nats-server.
#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "connection/jsm.h"
#include "natsutil/connection.h"
#include "stream/live_messages.h"
#include "stream/message_publisher.h"
#include "support/backend_process.h"
#include "support/connected_services.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "support/nats_server.h"
#include "support/temp_dir.h"
#include "support/ws_client.h"
#include "websocketutil/close_reason.h"

namespace zorv::stream {
namespace {

using Json = nlohmann::json;
using testsupport::WsClient;
using testsupport::WsEvent;
using namespace std::chrono_literals;

// One backend process serves the whole suite, while each test gets its own nats-server and a
// connection record for it. That lets a test kill or freeze its server without touching the
// others. Streams are made and inspected over a direct connection that bypasses the backend, so
// expected values do not come from the code under test.
class LiveSocketsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::BackendOptions options;
    options.env = {{"XDG_CONFIG_HOME", xdg_->path()}};
    auto backend = testsupport::BackendProcess::Start(std::move(options));
    ASSERT_TRUE(backend.ok()) << backend.error().message();
    // The raw pointer owns the process from here until TearDownTestSuite deletes it.
    backend_ = std::move(*backend).release();
  }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }

  void SetUp() override {
    auto nats = testsupport::NatsServer::Start();
    ASSERT_TRUE(nats.ok()) << nats.error().message();
    nats_ = std::move(*nats);
    Json side = testsupport::UserPasswordSide(nats_->urls());
    testsupport::HttpClient http(backend_->port());
    auto created = http.Request("POST", "/api/connections", Json{{"name", "t"}, {"work_connection", side}}.dump());
    ASSERT_TRUE(created.ok() && created->status == 200);
    // The paths of a test start with the ID of the connection just created, which keeps tests
    // apart although they share a backend.
    base_ = "/api/connections/" + Json::parse(created->body)["id"].get<std::string>();
    natsutil::ConnectOptions direct;
    direct.url = nats_->urls();
    direct.has_user_password = true;
    direct.user = "app";
    direct.password = "app-secret";
    auto conn = natsutil::Connection::Connect(direct);
    ASSERT_TRUE(conn.ok()) << conn.error().message();
    jsm_ = std::make_unique<connection::JetStreamManager>(*conn, connection::JetStreamManagerOptions{});
  }

  // The stream's name is needed twice, in the request subject and inside the config. A failed
  // ASSERT here returns from this helper only, and the calling test goes on.
  void MakeStream(const Json& config) {
    auto created = jsm_->Request("STREAM.CREATE." + config["name"].get<std::string>(), config);
    ASSERT_TRUE(created.ok()) << created.error().message();
  }
  void Fill(const std::string& subject, uint64_t count) {
    ASSERT_TRUE(PublishMany(jsm_->connection(), count, [&](uint64_t) { return subject; },
                            [](uint64_t i) { return "m" + std::to_string(i); })
                    .ok());
  }
  // Asks the server directly, so a test can hold the backend's numbers against it. Returns null if
  // the request fails.
  Json StreamState(const std::string& name) {
    auto info = jsm_->Request("STREAM.INFO." + name);
    EXPECT_TRUE(info.ok());
    return info.ok() ? (*info)["state"] : Json();
  }
  // Lists the server's own view, including consumers that the backend hides from its answers. A
  // failed request also gives an empty list.
  std::vector<std::string> Consumers(const std::string& stream) {
    auto names = jsm_->Request("CONSUMER.NAMES." + stream, Json::object());
    std::vector<std::string> list;
    if (names.ok() && (*names)["consumers"].is_array()) list = (*names)["consumers"].get<std::vector<std::string>>();
    return list;
  }
  // Waits until the stream has no consumer.
  testing::AssertionResult NoConsumerWithin(const std::string& stream, std::chrono::milliseconds limit) {
    return testsupport::Eventually(limit, "no consumer on " + stream, [&] { return Consumers(stream).empty(); });
  }

  // Status 101 is the accepted upgrade. After a refusal the returned client can be null, so
  // callers check it before reading.
  std::unique_ptr<WsClient> Open(const std::string& path) {
    auto result = WsClient::Connect(backend_->port(), base_ + path);
    EXPECT_EQ(result.status, 101) << result.error << result.body;
    return std::move(result.client);
  }
  // Returns null for whatever is not a text frame, such as a timeout or a close. Loops that wait
  // for a certain frame rely on this to end.
  static Json NextFrame(WsClient& client, std::chrono::milliseconds timeout = 10s) {
    WsEvent event = client.Read(timeout);
    if (event.kind != WsEvent::Kind::kText) return Json();
    return Json::parse(event.data);
  }
  // The sampler sends nothing about the state it starts from: one message
  // per wait until a frame shows that it runs. Returns that frame.
  Json FirstTrafficFrame(WsClient& client, const std::string& subject) {
    Json frame;
    // Five waits of 2.5 seconds bound this at 12.5 seconds, after which null is returned. Several
    // messages may have been published by then, so callers must not assume that the stream holds
    // exactly one.
    for (int attempt = 0; attempt < 5 && frame.is_null(); ++attempt) {
      EXPECT_TRUE(PublishOne(jsm_->connection(), subject, "0123456789").ok());
      frame = NextFrame(client, 2500ms);
    }
    return frame;
  }
  // Keeps the order inside the frame, which the tests check to be newest first.
  static std::vector<uint64_t> Sequences(const Json& frame) {
    std::vector<uint64_t> list;
    for (const Json& m : frame["messages"]) list.push_back(m["sequence"].get<uint64_t>());
    return list;
  }

  // Watches the live messages of a new stream until a frame shows that the
  // feed runs, does `fault` to the server and returns how the socket ended.
  WsEvent LiveMessagesEndAfter(const std::function<void()>& fault) {
    MakeStream({{"name", "LF"}, {"subjects", {"lf.>"}}, {"storage", "memory"}});
    auto client = Open("/streams/LF/live_messages?latestSeq=0&fetchedMessages=0");
    if (!client) return {};
    EXPECT_TRUE(PublishOne(jsm_->connection(), "lf.a", "one").ok());
    // Receiving sequence 1 proves that the feed runs. Without this wait the fault could hit while
    // the socket is still being set up, which is a different case.
    EXPECT_EQ(Sequences(NextFrame(*client)), std::vector<uint64_t>{1});
    fault();
    // The wait is long because the feed gives up only after several failed fetches in a row.
    return client->WaitClosed(30s);
  }
  static void ExpectStoppedForTheLostConnection(const WsEvent& closed) {
    ASSERT_EQ(closed.kind, WsEvent::Kind::kClosed) << closed.data;
    EXPECT_EQ(closed.close_code, 1000);
    // The expected text goes through the same fitting function, since a WebSocket close reason can
    // hold at most 123 bytes.
    EXPECT_EQ(closed.close_reason,
              websocketutil::FitCloseReason(std::string("fetching messages failed 5 times in a row: ") +
                                            natsutil::kNotConnectedText));
  }

  static std::unique_ptr<testsupport::TempDir> xdg_;
  static testsupport::BackendProcess* backend_;
  std::unique_ptr<testsupport::NatsServer> nats_;
  // Declared after nats_, so it is destroyed first, while the server object still exists.
  std::unique_ptr<connection::JetStreamManager> jsm_;
  std::string base_;
};

// Created during static initialization, because SetUpTestSuite already needs the path for the
// backend's environment.
std::unique_ptr<testsupport::TempDir> LiveSocketsTest::xdg_ = std::make_unique<testsupport::TempDir>();
testsupport::BackendProcess* LiveSocketsTest::backend_ = nullptr;

TEST_F(LiveSocketsTest, LiveTrafficFramesFollowTheStreamState) {
  MakeStream({{"name", "LT"}, {"subjects", {"lt.>"}}, {"storage", "memory"}});
  auto client = Open("/streams/LT/live_traffic");
  ASSERT_TRUE(client);
  // Whichever sample saw the stream before it, the frame shows the growth of
  // exactly one message.
  Json frame = FirstTrafficFrame(*client, "lt.a");
  ASSERT_FALSE(frame.is_null());
  EXPECT_EQ(frame["msgs_per_second"], 1);
  const uint64_t messages = frame["state"]["messages"];
  // The messages have the same subject and payload and so the same size. The growth by one message
  // times the count must therefore give the total: with 3 messages of 30 bytes, 30 * 3 = 90.
  EXPECT_EQ(frame["bytes_per_second"].get<uint64_t>() * messages, frame["state"]["bytes"].get<uint64_t>());
  EXPECT_FALSE(frame.contains("error"));
  // No more traffic: the rates fall to zero.
  while (frame["msgs_per_second"] != 0) {
    // Each read has its own timeout, so a sampler that goes silent before reaching zero fails the
    // test and does not hang it.
    frame = NextFrame(*client);
    ASSERT_FALSE(frame.is_null()) << "no frame with the rates at zero";
  }
  EXPECT_EQ(frame["bytes_per_second"], 0);
  EXPECT_EQ(frame["state"]["messages"], StreamState("LT")["messages"]);

  // The count drops to zero here. The rates must show that as zero, not as a negative or wrapped
  // number.
  ASSERT_TRUE(jsm_->Request("STREAM.PURGE.LT", Json::object()).ok());
  Json purged = NextFrame(*client);
  EXPECT_EQ(purged["msgs_per_second"], 0);
  EXPECT_EQ(purged["bytes_per_second"], 0);
  EXPECT_EQ(purged["state"]["messages"], 0);

  ASSERT_TRUE(jsm_->Request("STREAM.DELETE.LT").ok());
  // The next sample fails because the stream is gone. The error travels in a frame that still
  // carries a state, and only then does the socket close.
  Json failed = NextFrame(*client);
  EXPECT_NE(failed.value("error", ""), "");
  EXPECT_EQ(failed["state"]["messages"], 0);  // the last state seen
  WsEvent closed = client->WaitClosed();
  EXPECT_EQ(closed.kind, WsEvent::Kind::kClosed);
  EXPECT_EQ(closed.close_code, 1011);
}

// A burst, then silence: the frame after the one that shows the last growth
// has the same state and rates of zero.
TEST_F(LiveSocketsTest, LiveTrafficRatesFallToZeroAfterABurst) {
  MakeStream({{"name", "LZ"}, {"subjects", {"lz.>"}}, {"storage", "memory"}});
  auto client = Open("/streams/LZ/live_traffic");
  ASSERT_TRUE(client);
  Json frame = FirstTrafficFrame(*client, "lz.a");
  ASSERT_FALSE(frame.is_null());
  // Taken from the frame and not assumed to be 1, since the helper may have published more than
  // once.
  const uint64_t before_burst = frame["state"]["messages"];
  Fill("lz.b", 2000);
  const uint64_t total = StreamState("LZ")["messages"];

  uint64_t counted = 0;  // the growth since the first frame, as the rates add it up
  while (frame["state"]["messages"] != total) {
    frame = NextFrame(*client);
    ASSERT_FALSE(frame.is_null()) << "the burst never showed whole";
    // Summing works because a frame's rate is the growth since the sample before it. From 1 to
    // 2001 messages, frames with 1200 and 800 add up to 2000; a skipped or doubly counted sample
    // would break the sum.
    counted += frame["msgs_per_second"].get<uint64_t>();
  }
  EXPECT_EQ(counted, total - before_burst);
  EXPECT_GT(frame["bytes_per_second"], 0);

  Json quiet = NextFrame(*client);
  ASSERT_FALSE(quiet.is_null()) << "the rates stayed at " << frame["msgs_per_second"];
  EXPECT_EQ(quiet["state"], frame["state"]);
  EXPECT_EQ(quiet["msgs_per_second"], 0);
  EXPECT_EQ(quiet["bytes_per_second"], 0);
  EXPECT_FALSE(quiet.contains("error"));
}

TEST_F(LiveSocketsTest, LiveMessagesAfterTheLatestSequence) {
  MakeStream({{"name", "LM"}, {"subjects", {"lm.>"}}, {"storage", "file"}});
  Fill("lm.a", 120);
  // The number 120 is the last sequence the client claims to have, so the feed must begin with
  // 121.
  auto client = Open("/streams/LM/live_messages?latestSeq=120&fetchedMessages=0");
  ASSERT_TRUE(client);
  ASSERT_TRUE(PublishOne(jsm_->connection(), "lm.b", "{\"n\":121}").ok());
  Json first = NextFrame(*client);
  EXPECT_EQ(first["update_mode"], "prepend");
  ASSERT_EQ(Sequences(first), std::vector<uint64_t>{121});
  EXPECT_EQ(first["messages"][0]["language"], "json");
  EXPECT_EQ(first["messages"][0]["subject"], "lm.b");

  Fill("lm.c", 3);
  std::vector<uint64_t> seen;
  // The three messages may arrive in one frame or be spread over several.
  while (seen.size() < 3) {
    Json frame = NextFrame(*client);
    ASSERT_FALSE(frame.is_null());
    std::vector<uint64_t> sequences = Sequences(frame);
    // Ascending when read backwards means descending in the frame, such as 124, 123, 122.
    EXPECT_TRUE(std::is_sorted(sequences.rbegin(), sequences.rend())) << frame.dump();
    seen.insert(seen.end(), sequences.begin(), sequences.end());
  }
  // Frames follow each other in time while each runs newest first, so 122 followed by 124, 123 is
  // a valid arrival. Sorting removes that difference.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<uint64_t>{122, 123, 124}));

  ASSERT_EQ(Consumers("LM").size(), 1u);
  // A search from the end limited to position 0 is a test for the prefix, which marks the consumer
  // as the backend's own.
  EXPECT_EQ(Consumers("LM")[0].rfind("_zorv_", 0), 0u);
  client->Close();
  EXPECT_TRUE(NoConsumerWithin("LM", 3s));
}

// While someone watches a stream's messages, the backend holds a consumer of
// its own on it; the counts and the consumer list show only the user's.
TEST_F(LiveSocketsTest, ConsumerCountsLeaveOutTheLiveMessagesConsumer) {
  MakeStream({{"name", "LC"}, {"subjects", {"lc.>"}}, {"storage", "memory"}});
  ASSERT_TRUE(jsm_->Request("CONSUMER.CREATE.LC.mine",
                            Json{{"stream_name", "LC"}, {"config", {{"name", "mine"}, {"durable_name", "mine"}}}})
                  .ok());
  auto traffic = Open("/streams/LC/live_traffic");
  auto live = Open("/streams/LC/live_messages?latestSeq=-1&fetchedMessages=0");
  ASSERT_TRUE(traffic && live);
  ASSERT_TRUE(PublishOne(jsm_->connection(), "lc.a", "one").ok());
  ASSERT_FALSE(NextFrame(*live).is_null());  // the feed's consumer exists from here on
  // Both consumers exist on the server now, so a count of 1 in the answers below can only come
  // from leaving one out.
  ASSERT_EQ(Consumers("LC").size(), 2u);

  testsupport::HttpClient http(backend_->port());
  auto stream = http.Request("GET", base_ + "/streams/LC");
  ASSERT_TRUE(stream.ok() && stream->status == 200);
  EXPECT_EQ(Json::parse(stream->body)["state"]["consumer_count"], 1);
  auto listed = http.Request("GET", base_ + "/streams?disableCache=true");
  ASSERT_TRUE(listed.ok() && listed->status == 200);
  // The server belongs to this test alone, so its single stream is the first item.
  EXPECT_EQ(Json::parse(listed->body)["items"][0]["state"]["consumer_count"], 1);
  auto stats = http.Request("GET", base_ + "/stream_stats");
  ASSERT_TRUE(stats.ok() && stats->status == 200);
  EXPECT_EQ(Json::parse(stats->body)["consumers"], 1);
  auto consumers = http.Request("GET", base_ + "/streams/LC/consumers");
  ASSERT_TRUE(consumers.ok() && consumers->status == 200);
  Json list = Json::parse(consumers->body);
  ASSERT_EQ(list.size(), 1u) << list.dump();
  EXPECT_EQ(list[0]["state"]["name"], "mine");

  // The traffic frame of a state sampled while the feed runs.
  ASSERT_TRUE(PublishOne(jsm_->connection(), "lc.a", "two").ok());
  Json frame;
  // Frames with one message may have been sampled before the feed's consumer existed. Only a state
  // with the second message surely dates from after it.
  while (frame.is_null() || frame["state"]["messages"] != 2) {
    frame = NextFrame(*traffic);
    ASSERT_FALSE(frame.is_null());
  }
  EXPECT_EQ(frame["state"]["consumer_count"], 1);
}

TEST_F(LiveSocketsTest, LiveMessagesFromTheStartNewestFirst) {
  MakeStream({{"name", "LS"}, {"subjects", {"ls.>"}}, {"storage", "memory"}});
  Fill("ls.a", 120);
  // A latestSeq of -1 stands for a client that has nothing yet, so the feed delivers what is
  // already stored.
  auto client = Open("/streams/LS/live_messages?latestSeq=-1&fetchedMessages=0&subject=ls.a");
  ASSERT_TRUE(client);
  std::set<uint64_t> seen;
  while (seen.size() < 120) {
    Json frame = NextFrame(*client);
    ASSERT_FALSE(frame.is_null());
    std::vector<uint64_t> sequences = Sequences(frame);
    EXPECT_TRUE(std::is_sorted(sequences.rbegin(), sequences.rend()));
    // The set refuses a second insert of the same sequence, which exposes a message delivered
    // twice across frames.
    for (uint64_t s : sequences) EXPECT_TRUE(seen.insert(s).second) << "repeated " << s;
  }
  // With 120 distinct sequences, a lowest of 1 and a highest of 120 leave no room for a gap.
  EXPECT_EQ(*seen.begin(), 1u);
  EXPECT_EQ(*seen.rbegin(), 120u);
  // The client vanishes without a close frame.
  client->Drop();
  EXPECT_TRUE(NoConsumerWithin("LS", 3s));
}

TEST_F(LiveSocketsTest, LiveMessagesFollowTheStreamOfThePath) {
  MakeStream({{"name", "ORIGIN"}, {"subjects", {"orig.>"}}, {"storage", "memory"}});
  // COPY has no subjects of its own and is filled only from ORIGIN, so looking up the stream by
  // subject would lead to the wrong one.
  MakeStream({{"name", "COPY"}, {"storage", "memory"}, {"sources", {{{"name", "ORIGIN"}}}}});
  ASSERT_TRUE(PublishOne(jsm_->connection(), "orig.x", "one").ok());
  // The subject belongs to ORIGIN; the path names COPY.
  auto client = Open("/streams/COPY/live_messages?latestSeq=0&fetchedMessages=0&subject=orig.x");
  ASSERT_TRUE(client);
  Json frame = NextFrame(*client);
  ASSERT_EQ(Sequences(frame).size(), 1u);
  EXPECT_EQ(frame["messages"][0]["subject"], "orig.x");
  // The feed's consumer shows which stream is really read.
  EXPECT_EQ(Consumers("COPY").size(), 1u);
  EXPECT_TRUE(Consumers("ORIGIN").empty());
  client->Close();
  EXPECT_TRUE(NoConsumerWithin("COPY", 3s));
}

// A feed that fails ends with the normal close code and says why: the
// server is gone, so the backend's connection is down.
TEST_F(LiveSocketsTest, LiveMessagesSayWhyTheyStopWhenTheServerDies) {
  ExpectStoppedForTheLostConnection(LiveMessagesEndAfter([&] { nats_->Kill(); }));
}

// A stopped server looks the same once the client's pings go unanswered.
TEST_F(LiveSocketsTest, LiveMessagesSayWhyTheyStopWhenTheServerFreezes) {
  WsEvent closed = LiveMessagesEndAfter([&] { EXPECT_TRUE(nats_->Freeze()); });
  // Thawing before the checks lets the server run again whatever they find.
  nats_->Thaw();
  ExpectStoppedForTheLostConnection(closed);
}

// Live traffic whose server dies: a last frame says why, and so does the
// close.
TEST_F(LiveSocketsTest, LiveTrafficSaysWhyItStopsInItsLastFrameAndItsClose) {
  MakeStream({{"name", "LD"}, {"subjects", {"ld.>"}}, {"storage", "memory"}});
  auto client = Open("/streams/LD/live_traffic");
  ASSERT_TRUE(client);
  ASSERT_FALSE(FirstTrafficFrame(*client, "ld.a").is_null());
  nats_->Kill();
  Json last;
  // A null value contains nothing, so the loop reads at least once. Ordinary frames sampled before
  // the failure are passed over.
  while (!last.contains("error")) {
    last = NextFrame(*client, 30s);
    ASSERT_TRUE(last.is_object()) << "the socket ended without a frame that says why";
  }
  EXPECT_EQ(last["error"], natsutil::kNotConnectedText);
  WsEvent closed = client->WaitClosed(30s);
  ASSERT_EQ(closed.kind, WsEvent::Kind::kClosed) << closed.data;
  EXPECT_EQ(closed.close_code, 1011);
  // The close repeats the frame's error text, fitted to the size of a close reason. The code is
  // 1011 here, whereas a failed message feed ends with 1000.
  EXPECT_EQ(closed.close_reason, websocketutil::FitCloseReason(last["error"].get<std::string>()));
}

TEST_F(LiveSocketsTest, WorkQueueStreamsGetAClearCloseReason) {
  MakeStream({{"name", "WQ"}, {"subjects", {"wq.>"}}, {"storage", "memory"}, {"retention", "workqueue"}});
  Fill("wq.a", 5);
  auto client = Open("/streams/WQ/live_messages?latestSeq=0&fetchedMessages=0");
  // The upgrade itself succeeds, and the refusal arrives as a close frame with a reason.
  ASSERT_TRUE(client);
  WsEvent closed = client->WaitClosed();
  ASSERT_EQ(closed.kind, WsEvent::Kind::kClosed);
  EXPECT_EQ(closed.close_code, 1011);
  EXPECT_EQ(closed.close_reason, kLiveMessagesWorkQueueRefusal);
  // A work queue removes messages once they are acknowledged, so the refusal must come before any
  // consumer is made. The five messages are still there afterwards.
  EXPECT_TRUE(Consumers("WQ").empty());
  EXPECT_EQ(StreamState("WQ")["messages"], 5);
}

TEST_F(LiveSocketsTest, LiveMessagesRefuseBadNumbersBeforeTheUpgrade) {
  MakeStream({{"name", "LB"}, {"subjects", {"lb.>"}}, {"storage", "memory"}});
  // The queries cover a missing parameter on either side, text that is no number, and a value of
  // twenty nines, which is beyond the 64-bit range.
  for (const char* query : {"?latestSeq=1", "?fetchedMessages=1", "?latestSeq=x&fetchedMessages=1",
                            "?latestSeq=1&fetchedMessages=99999999999999999999"}) {
    auto result = WsClient::Connect(backend_->port(), base_ + "/streams/LB/live_messages" + query);
    EXPECT_EQ(result.status, 400) << query;
    EXPECT_FALSE(result.client);
  }
  EXPECT_TRUE(Consumers("LB").empty());
}

TEST_F(LiveSocketsTest, PageAnswersExposeTheirDuration) {
  MakeStream({{"name", "PX"}, {"subjects", {"px.>"}}, {"storage", "memory"}});
  Fill("px.a", 3);
  testsupport::HttpClient http(backend_->port());
  // The Origin header makes this a cross-origin request, where scripts in a browser can read a
  // custom header such as X-Duration only if the answer lists it as exposed.
  auto page = http.Get(base_ + "/streams/PX/messages", {{"Origin", "zorv://localhost"}});
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(page->status, 200) << page->body;
  EXPECT_EQ(Json::parse(page->body).size(), 3u);
  EXPECT_FALSE(page->Header("X-Duration").empty());
  EXPECT_EQ(page->Header("Access-Control-Expose-Headers"), "Link, X-Duration");
}

}  // namespace
}  // namespace zorv::stream
