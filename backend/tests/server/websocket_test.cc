// The Beast server and the shared socket helpers, served in-process.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "healthcheck/feature.h"
#include "httputil/recoverer.h"
#include "server/loopback_server.h"
#include "support/eventually.h"
#include "support/failing_env.h"
#include "support/http_client.h"
#include "support/ws_client.h"
#include "websocketutil/accept.h"
#include "websocketutil/ping_loop.h"
#include "websocketutil/write_json.h"

namespace zorv::server {
namespace {

using testsupport::WsClient;
using testsupport::WsConnectOptions;
using testsupport::WsEvent;
using namespace std::chrono_literals;

// Each test gets a fresh router and loopback server in which every route plays one server-side
// behaviour. The test drives the client end and judges by close codes, ping counts, message text
// or a promise that a handler sets. The handlers run beside the test on the server's threads, so
// whatever they touch in the fixture has to outlast them.
class WebSocketServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Goes in ahead of the routes, so that what /fault throws becomes a 500 answer here and does
    // not leave the router.
    router_.Use(httputil::Recoverer);
    router_.Get("/ping-loop", [this](httputil::ResponseWriter& w, httputil::Request& r) {
      auto socket = websocketutil::Accept(w, r);
      if (!socket.ok()) return;
      {
        // Background serves as both the root context and the loop's own, so no deadline and no
        // request context cuts the loop short: in these tests it is the peer that ends it.
        const websocketutil::SocketSetup sockets{base::Context::Background(), {}, &platform::Env::Default()};
        auto loop = websocketutil::PingLoop::Start(sockets, sockets.root_ctx, *socket, logging::Logger());
        // ASSERT_TRUE returns from this lambda only. After a failed start the promise stays unset,
        // and the waiting test fails at its own time limit.
        ASSERT_TRUE(loop.ok()) << loop.error().message();
        (*loop)->done()->Wait();
        // A promise takes one value and a second set_value throws, so a test may open /ping-loop
        // once.
        ping_loop_ended_.set_value();
        (*socket)->Close(websocketutil::kCloseNormal, "done");
      }
    });
    router_.Get("/read-timeout", [](httputil::ResponseWriter& w, httputil::Request& r) {
      auto socket = websocketutil::Accept(w, r);
      if (!socket.ok()) return;
      // The client stays silent, so the context ends the Read after 300 ms. The handler sends no
      // close itself; the 1008 the client sees comes from that ended Read.
      auto ctx = base::Context::WithTimeout(base::Context::Background(), 300ms).value();
      EXPECT_FALSE((*socket)->Read(ctx).ok());
    });
    router_.Get("/json", [](httputil::ResponseWriter& w, httputil::Request& r) {
      auto socket = websocketutil::Accept(w, r);
      // Accept has already answered a failed upgrade by now: 426 to a plain GET, 403 to a foreign
      // Origin. The handler must add nothing.
      if (!socket.ok()) return;
      auto ctx = base::Context::Background();
      // JSON has no NaN, and nlohmann's dump would quietly put null in its place. The helper must
      // fail instead and send no frame.
      nlohmann::ordered_json bad = {{"n", std::numeric_limits<double>::quiet_NaN()}};
      EXPECT_FALSE(websocketutil::WriteJSONTimeout(ctx, **socket, 3s, bad).ok());
      EXPECT_TRUE(websocketutil::WriteJSONTimeout(ctx, **socket, 3s, {{"a", "<b> & c"}, {"n", 2.0}}).ok());
      (*socket)->Close(websocketutil::kCloseNormal, "");
    });
    feature::Routes routes(router_);
    feature::Services services;
    // The handlers use this environment long after SetUp has returned, hence a fixture member;
    // TearDown stops the server before it goes.
    services.env = &threads_;
    ASSERT_TRUE(healthcheck::Start(services, routes).ok());
    // An int, not a std::exception, so catching the standard exception types alone would miss it.
    router_.Get("/fault", [](httputil::ResponseWriter&, httputil::Request&) { throw 7; });
    router_.Get("/ok", [](httputil::ResponseWriter& w, httputil::Request&) { w.Write("fine"); });
    router_.Get("/wait", [this](httputil::ResponseWriter&, httputil::Request& r) {
      // Set before the wait, so that a test can tell the request is inside its handler and not
      // still on its way.
      wait_arrived_.set_value();
      r.ctx->Wait();
    });

    // Started last, so no request can meet a router that is still being filled.
    base::Status started =
        server_.Start([this](httputil::ResponseWriter& w, httputil::Request& r) { router_.ServeHTTP(w, r); });
    ASSERT_TRUE(started.ok()) << started.error().message();
  }

  // Before the promises the handlers fulfil go.
  void TearDown() override { server_.Stop(); }

  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. After a
  // failed upgrade the result may be null, so callers check it before use.
  std::unique_ptr<WsClient> Connect(const std::string& target, bool answer_pings = true) {
    WsConnectOptions options;
    options.answer_pings = answer_pings;
    auto result = WsClient::Connect(server_.port(), target, options);
    EXPECT_EQ(result.status, 101) << result.error;
    return std::move(result.client);
  }

  // The health socket's threads start through it.
  testsupport::ThreadLimitEnv threads_;
  httputil::Router router_;
  LoopbackServer server_;
  std::promise<void> ping_loop_ended_;
  std::promise<void> wait_arrived_;  // set by the one /wait request of a test
};

TEST_F(WebSocketServerTest, PingLoopEndsWhenThePeerStopsAnsweringPings) {
  auto client = Connect("/ping-loop", /*answer_pings=*/false);
  ASSERT_TRUE(client);
  auto ended = ping_loop_ended_.get_future();
  ASSERT_EQ(ended.wait_for(testsupport::kEventuallyBound), std::future_status::ready);
  // The loop ended over a ping the client left unanswered, not before any:
  // reading what the server sent before it let go shows that one ping.
  EXPECT_NE(client->WaitClosed().kind, WsEvent::Kind::kTimeout);
  EXPECT_EQ(client->PingsReceived(), 1);
}

// Pings are answered here, which leaves the peer's close as the one thing that can end the loop.
TEST_F(WebSocketServerTest, PingLoopEndsWhenThePeerCloses) {
  auto client = Connect("/ping-loop");
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->Close(1000, "bye"));
  auto ended = ping_loop_ended_.get_future();
  EXPECT_EQ(ended.wait_for(10s), std::future_status::ready);
}

TEST_F(WebSocketServerTest, PingLoopIgnoresMessagesAndClosesOversizedOnesWith1009) {
  auto client = Connect("/ping-loop");
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->SendText("ignored"));
  ASSERT_TRUE(client->SendText(std::string(32768, 'x')));  // at the limit
  // The time-out shows two things: the socket is open and neither text drew a reply. The wait is
  // also long enough for the ping counted next.
  EXPECT_EQ(client->Read(2500ms).kind, WsEvent::Kind::kTimeout);  // still open
  EXPECT_GE(client->PingsReceived(), 1);

  // One byte over the limit. The send itself may fail if the server closes midway, so its result
  // decides nothing; the close code does.
  client->SendText(std::string(32769, 'x'));
  WsEvent closed = client->WaitClosed();
  EXPECT_EQ(closed.kind, WsEvent::Kind::kClosed);
  EXPECT_EQ(closed.close_code, 1009);
}

TEST_F(WebSocketServerTest, ReadEndedByItsContextClosesWith1008TimedOut) {
  auto client = Connect("/read-timeout");
  ASSERT_TRUE(client);
  WsEvent closed = client->WaitClosed();
  EXPECT_EQ(closed.kind, WsEvent::Kind::kClosed);
  EXPECT_EQ(closed.close_code, 1008);
  EXPECT_EQ(closed.close_reason, "timed out");
}

TEST_F(WebSocketServerTest, WriteJSONTimeoutEscapesHtmlAndWritesNothingForBadValues) {
  auto client = Connect("/json");
  ASSERT_TRUE(client);
  WsEvent first = client->Read();
  ASSERT_EQ(first.kind, WsEvent::Kind::kText);
  EXPECT_EQ(first.data, R"({"a":"\u003cb\u003e \u0026 c","n":2})");
  EXPECT_EQ(client->WaitClosed().close_code, 1000);
}

TEST_F(WebSocketServerTest, HealthSocketClosesDataMessagesWith1008) {
  auto client = Connect("/api/healthcheck");
  ASSERT_TRUE(client);
  EXPECT_EQ(client->Read(1500ms).kind, WsEvent::Kind::kTimeout);
  EXPECT_GE(client->PingsReceived(), 1);
  // Unlike /ping-loop, which ignores messages within its limit, the health socket ends at the
  // first data message.
  ASSERT_TRUE(client->SendBinary("data"));
  WsEvent closed = client->WaitClosed();
  EXPECT_EQ(closed.close_code, 1008);
  EXPECT_EQ(closed.close_reason, "unexpected data message");
}

// Its ping loop needs two threads: whichever cannot start, the socket is
// closed with an error frame, and the next one, once threads start again,
// is kept alive as usual.
TEST_F(WebSocketServerTest, HealthSocketWhoseThreadsCannotStartClosesWith1011) {
  for (int started_first : {0, 1}) {
    SCOPED_TRACE(started_first == 0 ? "reader refused" : "pinger refused");
    // With 0 the very first start is refused, which hits the reader. With 1 the reader starts and
    // the pinger is refused, so the loop has to give up with one thread already running.
    threads_.starts_before_refusals = started_first;
    threads_.refusals = 1;
    auto refused = Connect("/api/healthcheck");
    ASSERT_TRUE(refused);
    WsEvent closed = refused->WaitClosed();
    EXPECT_EQ(closed.kind, WsEvent::Kind::kClosed);
    EXPECT_EQ(closed.close_code, 1011);
    EXPECT_EQ(closed.close_reason, "cannot start a thread");
    // The refusal was spent on this socket, so the next one finds threads starting again.
    EXPECT_EQ(threads_.refusals, 0);

    auto kept = Connect("/api/healthcheck");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(testsupport::Eventually(testsupport::kEventuallyBound, "a ping",
                                        [&] { return kept->PingsReceived() >= 1; }));
  }
}

TEST_F(WebSocketServerTest, InvalidUpgradeIsAnswered) {
  auto response = testsupport::HttpRequest(server_.port(), "GET", "/json");
  ASSERT_TRUE(response.ok());
  EXPECT_EQ(response->status, 426);
  auto post = testsupport::HttpRequest(server_.port(), "POST", "/json");
  ASSERT_TRUE(post.ok());
  EXPECT_EQ(post->status, 405);  // the route itself exists for GET only
}

TEST_F(WebSocketServerTest, ForeignOriginIsRefusedWith403) {
  WsConnectOptions options;
  options.headers = {{"Origin", "https://evil.example"}};
  auto refused = WsClient::Connect(server_.port(), "/json", options);
  EXPECT_EQ(refused.status, 403);
  EXPECT_FALSE(refused.client);
  EXPECT_EQ(refused.body, "request Origin \"https://evil.example\" is not authorized for Host \"127.0.0.1:" +
                              std::to_string(server_.port()) + "\"\n");

  // The request's own host as origin is accepted.
  options.headers = {{"Origin", "http://127.0.0.1:" + std::to_string(server_.port())}};
  // The 1008 comes from the handler's timed-out Read, so it also shows that the accepted socket
  // reached the handler.
  auto same_host = WsClient::Connect(server_.port(), "/read-timeout", options);
  ASSERT_EQ(same_host.status, 101);
  EXPECT_EQ(same_host.client->WaitClosed().close_code, 1008);
}

TEST_F(WebSocketServerTest, FaultAnswers500AndTheServerKeepsServing) {
  auto fault = testsupport::HttpRequest(server_.port(), "GET", "/fault");
  ASSERT_TRUE(fault.ok());
  EXPECT_EQ(fault->status, 500);
  EXPECT_NE(fault->body.find("TECHNICAL_ERROR"), std::string::npos);
  auto next = testsupport::HttpRequest(server_.port(), "GET", "/ok");
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next->status, 200);
  EXPECT_EQ(next->body, "fine");
  // The /ok handler sets no type; it is filled in for it.
  EXPECT_EQ(next->Header("Content-Type"), "text/plain; charset=utf-8");
}

TEST_F(WebSocketServerTest, StopEndsOpenConnectionsAndWaitingRequests) {
  auto client = Connect("/read-timeout");
  ASSERT_TRUE(client);
  std::thread waiting([port = server_.port()] {
    // Answered or dropped, the request ends with the server.
    testsupport::HttpRequest(port, "GET", "/wait", {}, {}, 20s);
  });
  // Without this wait Stop could run before the request reached its handler, and the test would
  // prove nothing about waiting requests.
  ASSERT_EQ(wait_arrived_.get_future().wait_for(20s), std::future_status::ready);
  // The /wait handler ends only with its request's context: a Stop that did
  // not end it would never return (the test's time-out reports that).
  server_.Stop();
  waiting.join();
  EXPECT_NE(client->WaitClosed(5s).kind, WsEvent::Kind::kTimeout);
  // The port number is still known after Stop, but nothing listens on it, so the request fails
  // instead of getting a status.
  auto refused = testsupport::HttpRequest(server_.port(), "GET", "/ok", {}, {}, 2s);
  EXPECT_FALSE(refused.ok());
}

}  // namespace
}  // namespace zorv::server
