// The message routes and sockets when the process can start no more threads
// for a while: the feature's threads start through a ThreadLimitEnv that
// refuses some, served over a real HTTP server on loopback.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/loopback_server.h"
#include "stream/message_publisher.h"
#include "stream/stream_fixture.h"
#include "support/eventually.h"
#include "support/ws_client.h"

namespace zorv::stream {
namespace {

using OrderedJson = nlohmann::ordered_json;
using testsupport::WsClient;
using testsupport::WsEvent;

class ThreadLimitTest : public StreamFeatureTest {
 protected:
  void SetUp() override {
    StreamFeatureTest::SetUp();
    base::Status started =
        server_.Start([this](httputil::ResponseWriter& w, httputil::Request& r) { router_.ServeHTTP(w, r); });
    ASSERT_TRUE(started.ok()) << started.error().message();
  }
  void TearDown() override {
    server_.Stop();
    StreamFeatureTest::TearDown();
  }

  void Fill(const std::string& subject, uint64_t count) {
    ASSERT_TRUE(PublishMany(Jsm().connection(), count, [&](uint64_t) { return subject; },
                            [](uint64_t i) { return "m" + std::to_string(i); })
                    .ok());
  }
  std::vector<std::string> Consumers(const std::string& stream) {
    auto names = Jsm().Request("CONSUMER.NAMES." + stream, nlohmann::json::object());
    std::vector<std::string> list;
    if (names.ok() && (*names)["consumers"].is_array()) list = (*names)["consumers"].get<std::vector<std::string>>();
    return list;
  }
  std::unique_ptr<WsClient> Open(const std::string& path) {
    auto result = WsClient::Connect(server_.port(), "/api/connections/" + id_ + path);
    EXPECT_EQ(result.status, 101) << result.error << result.body;
    return std::move(result.client);
  }

  server::LoopbackServer server_;
};

// The keys are looked up side by side on threads the Env starts; those it
// refuses only make fewer at once, and every key is answered.
TEST_F(ThreadLimitTest, KeyedLookupAnswersEveryKeyWhileThreadsAreRefused) {
  CreateStream("TLK", "TLK.>");
  Fill("TLK.a", 5);
  for (int started_first : {0, 2}) {
    SCOPED_TRACE(std::to_string(started_first) + " threads started before the refusals");
    threads_.starts_before_refusals = started_first;
    threads_.refusals = 100;
    testsupport::RecordingWriter w = Call("GET", "/streams/TLK/messages/1,2,3,4,5");
    ASSERT_EQ(w.Status(), 200) << w.body();
    OrderedJson results = Body(w);
    ASSERT_EQ(results.size(), 5u);
    for (size_t i = 0; i < results.size(); ++i) {
      EXPECT_EQ(results[i]["seq"], std::to_string(i + 1));
      EXPECT_EQ(results[i]["msg"]["data_str"], "m" + std::to_string(i + 1));
    }
    EXPECT_LT(threads_.refusals, 100) << "the lookup started no thread through the Env";
    threads_.starts_before_refusals = 0;
    threads_.refusals = 0;
  }
}

// The socket's ping loop takes two threads, the feed two more (fetcher,
// emitter). A feed that cannot start closes the socket with an error frame
// and leaves no consumer behind; once threads start again, the next socket
// gets its messages.
TEST_F(ThreadLimitTest, LiveMessagesWhoseFeedCannotStartCloseWith1011) {
  CreateStream("TLM", "TLM.>");
  const std::string path = "/streams/TLM/live_messages?fetchedMessages=0&latestSeq=0";
  for (int started_first : {2, 3}) {
    SCOPED_TRACE(started_first == 2 ? "fetcher refused" : "emitter refused");
    threads_.starts_before_refusals = started_first;
    threads_.refusals = 1;
    auto refused = Open(path);
    ASSERT_TRUE(refused);
    WsEvent closed = refused->WaitClosed();
    EXPECT_EQ(closed.kind, WsEvent::Kind::kClosed);
    EXPECT_EQ(closed.close_code, 1011);
    EXPECT_EQ(closed.close_reason,
              "failed to start live messages: thread start refused: Resource temporarily unavailable");
    EXPECT_TRUE(testsupport::Eventually(testsupport::kEventuallyBound, "no consumer on TLM",
                                        [&] { return Consumers("TLM").empty(); }));
  }

  auto live = Open(path);
  ASSERT_TRUE(live);
  Fill("TLM.a", 1);
  WsEvent frame = live->Read(std::chrono::seconds(30));
  ASSERT_EQ(frame.kind, WsEvent::Kind::kText) << frame.data;
  OrderedJson update = OrderedJson::parse(frame.data);
  ASSERT_EQ(update["messages"].size(), 1u);
  EXPECT_EQ(update["messages"][0]["sequence"], 1);
}

// A message's transformation runs under a deadline on the transformation's
// worker. When the worker starts but the timer thread of that first
// deadline is refused, the message is answered untransformed, with why; once
// threads start again, it is transformed.
TEST_F(ThreadLimitTest, AMessageWhoseTransformationCannotBeTimedCarriesWhy) {
  CreateStream("TLT", "TLT.>");
  Fill("TLT.a", 1);
  auto saved = Call("PUT", "/streams/TLT/settings",
                    R"({"message_transformation_settings":{"command":"tr m M","override_command":true}})");
  ASSERT_EQ(saved.Status(), 204) << saved.body();
  threads_.starts_before_refusals = 1;  // the transformation's worker
  threads_.refusals = 1;                // the timer thread
  testsupport::RecordingWriter refused = Call("GET", "/streams/TLT/messages/1");
  ASSERT_EQ(refused.Status(), 200) << refused.body();
  OrderedJson message = Body(refused)[0]["msg"];
  EXPECT_EQ(message["data_str"], "m1");
  EXPECT_EQ(message["transform_error"],
            "cannot start the timer thread: thread start refused: Resource temporarily unavailable");
  EXPECT_EQ(threads_.refusals, 0) << "the timer thread did not start through the Env";

  message = Body(Call("GET", "/streams/TLT/messages/1"))[0]["msg"];
  EXPECT_EQ(message["data_str"], "M1");
  EXPECT_EQ(message["transform_error"], "");
}

// A request socket's first deadline is the wait for its request. When its
// timer thread cannot start, the socket closes at once with 1011 and why.
TEST_F(ThreadLimitTest, ASocketWhoseRequestWaitCannotBeTimedClosesWith1011) {
  CreateStream("TLS", "TLS.>");
  threads_.refusals = 1;
  auto refused = Open("/streams/TLS/consumers-resume-bulk");
  ASSERT_TRUE(refused);
  WsEvent closed = refused->WaitClosed();
  EXPECT_EQ(closed.kind, WsEvent::Kind::kClosed);
  EXPECT_EQ(closed.close_code, 1011);
  EXPECT_EQ(closed.close_reason,
            "cannot start the timer thread: thread start refused: Resource temporarily unavailable");

  // With threads again, the next socket waits for its request and answers it.
  auto served = Open("/streams/TLS/consumers-resume-bulk");
  ASSERT_TRUE(served);
  ASSERT_TRUE(served->SendText(R"({"consumerNames":[]})"));
  WsEvent info = served->Read(std::chrono::seconds(30));
  ASSERT_EQ(info.kind, WsEvent::Kind::kText) << info.data;
  EXPECT_EQ(OrderedJson::parse(info.data)["type"], "info");
}

}  // namespace
}  // namespace zorv::stream
