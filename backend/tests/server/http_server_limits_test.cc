// The Beast server's bounds, served in-process with small limits: what it
// reads before the access check, what it answers to oversized requests, how
// long it waits for a client, and how many connections and requests it takes.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "server/loopback_server.h"
#include "support/eventually.h"
#include "support/failing_env.h"
#include "support/http_client.h"
#include "support/raw_connection.h"

namespace zorv::server {
namespace {

using testsupport::Eventually;
using testsupport::RawConnection;
using namespace std::chrono_literals;

// Bounds the waits of a test that fails; no test relies on it passing.
constexpr auto kLimitPatience = 20s;

// Serves a handler whose behavior depends on the request: without X-Admit it refuses, /hold blocks
// until the test lets go, /big sends a large body, and other paths report the size of the body
// they got. Each test calls Start itself, with the limits it needs.
class HttpServerLimitsTest : public ::testing::Test {
 protected:
  // More than a socket takes at once: the rest is written as the client reads.
  static std::string BigBody() {
    // 24 MiB, or 25,165,824 bytes.
    std::string body(24u << 20, ' ');
    // The repeating alphabet makes mistakes visible: a lost or doubled stretch puts the letters
    // after it out of step, unless its length is a multiple of 26.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    return body;
  }

  void Start(HttpServerOptions options) {
    // Set here for every test, replacing any value in the options passed in. The server asks this
    // before it reads the body.
    options.admit_head = [](const httputil::Request& head) { return head.headers.Has("X-Admit"); };
    base::Status started = server_.Start(
        [this](httputil::ResponseWriter& w, httputil::Request& r) {
          // A refused head still reaches the handler, which writes the 401 itself. The body size
          // in the answer shows whether the server had read the body by then.
          if (!r.headers.Has("X-Admit")) {
            w.WriteHeader(401);
            w.Write("refused, body of " + std::to_string(r.body.size()) + " bytes\n");
            return;
          }
          // Occupies the handler until the promise is fulfilled. The future is a shared one, so
          // several requests could wait on it.
          if (r.path == "/hold") hold_.wait();
          if (r.path == "/big") return w.Write(BigBody());
          w.Write("body of " + std::to_string(r.body.size()) + " bytes");
        },
        std::move(options), env_);
    ASSERT_TRUE(started.ok()) << started.error().message();
  }

  void TearDown() override {
    // Releases a handler that may still be waiting in /hold before the server is stopped, also
    // when a test ended early. The flag is needed because fulfilling a promise twice throws.
    if (!released_) held_.set_value();
    server_.Stop();
  }

  // Returns null when the connection fails, so callers check the pointer before using it.
  std::unique_ptr<RawConnection> Open() {
    auto conn = RawConnection::Open(server_.port());
    EXPECT_TRUE(conn.ok()) << conn.error().message();
    return conn.ok() ? std::move(*conn) : nullptr;
  }

  // Sends an admitted request and returns its status, or 0 when no answer came. Zero equals no
  // expected status, so polling with it simply goes on.
  int Get(const std::string& target) {
    auto answer = testsupport::HttpRequest(server_.port(), "GET", target, {}, {{"X-Admit", "1"}});
    return answer.ok() ? answer->status : 0;
  }

  // May be called once in a test, since a second set_value would throw. The flag tells TearDown
  // that it has been done.
  void Release() {
    released_ = true;
    held_.set_value();
  }

  // Declared before the server, which uses it for as long as it runs, and so destroyed after it.
  testsupport::ThreadLimitEnv env_;
  LoopbackServer server_;
  std::promise<void> held_;
  // Initialized from held_, which therefore has to be declared first.
  std::shared_future<void> hold_ = held_.get_future().share();
  bool released_ = false;
};

TEST_F(HttpServerLimitsTest, AnAnswerLargerThanTheSocketTakesArrivesWhole) {
  Start({});
  for (int round = 0; round < 2; ++round) {
    auto answer = testsupport::HttpRequest(server_.port(), "GET", "/big", {}, {{"X-Admit", "1"}});
    ASSERT_TRUE(answer.ok()) << answer.error().message();
    EXPECT_EQ(answer->status, 200);
    // Compared inside EXPECT_TRUE so that a failure prints the round and the size, and not two
    // texts of 24 MiB.
    EXPECT_TRUE(answer->body == BigBody()) << "round " << round << ": " << answer->body.size() << " bytes";
  }
  EXPECT_EQ(Get("/"), 200);
}

TEST_F(HttpServerLimitsTest, RefusedHeadIsAnsweredWithoutWaitingForItsBody) {
  Start({});
  auto conn = Open();
  ASSERT_TRUE(conn);
  // 60 MB announced, a few bytes sent: the answer must not wait for the rest.
  ASSERT_TRUE(conn->Send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 62914560\r\n\r\nabc"));
  EXPECT_EQ(conn->ReadStatus(kLimitPatience), 401);
  EXPECT_NE(conn->received().find("refused, body of 0 bytes"), std::string::npos);
  // The rest of the announced body may still arrive and could not be told from a new request, so
  // the connection cannot be kept.
  EXPECT_NE(conn->received().find("Connection: close"), std::string::npos);
  EXPECT_TRUE(conn->WaitClosed(kLimitPatience));
}

// Here the client keeps sending while it is being refused. Closing a socket with unread data can
// make TCP reset the connection and lose the answer on its way, so the 401 has to survive that.
TEST_F(HttpServerLimitsTest, RefusedRequestStreamingItsBodyStillGetsItsAnswer) {
  Start({});
  auto conn = Open();
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->Send("PUT /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 20971520\r\n\r\n"));
  // Sends from a second thread, so that the answer can be read meanwhile. 320 chunks of 64 KiB
  // make up exactly the 20,971,520 bytes announced, and the loop ends early once a send fails.
  std::thread sender([&] {
    const std::string chunk(64u << 10, 'b');
    for (int i = 0; i < 320 && conn->Send(chunk); ++i) {
    }
  });
  EXPECT_EQ(conn->ReadStatus(kLimitPatience), 401);
  // Joined before conn goes out of scope, because the thread uses it by reference.
  sender.join();
}

TEST_F(HttpServerLimitsTest, OversizedBodiesAnswer413AndOversizedHeadsAndTrailers431) {
  HttpServerOptions options;
  // Small limits let the cases sit right at the edge: a body of 1,000 bytes passes and one of
  // 1,001 does not.
  options.body_limit = 1000;
  options.header_limit = 2000;
  Start(options);
  struct Case {
    std::string name;
    std::string request;
    int status;
    const char* reason;
  };
  // Asks for the close, because the loop below waits for one in each case, also after a 200.
  const std::string chunked = "POST /u HTTP/1.1\r\nX-Admit: 1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  // Never ends, and is more than the server takes at once.
  const std::string endless(200u << 10, 't');
  // Grows by lines of 8 bytes to 3,000. Each line is short, so only the sum of the trailer's lines
  // can break the limit of 2,000.
  std::string trailer_fields;
  while (trailer_fields.size() < 3000) trailer_fields += "X-T: t\r\n";
  // In "chunks over the limit" the size 3e8 is hexadecimal for 1,000, so the one byte of the next
  // chunk is the one too many. A trailer is measured against the head limit: 1,500 bytes pass and
  // 3,000 do not. Overlong chunk lines, be it the size or an extension, are malformed (400) and
  // not too large, even when the size is nothing but zeros.
  const Case cases[] = {
      {"length over the limit", "POST /u HTTP/1.1\r\nX-Admit: 1\r\nContent-Length: 1001\r\n\r\n", 413,
       "request body too large"},
      {"length at the limit",
       "POST /u HTTP/1.1\r\nX-Admit: 1\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" + std::string(1000, 'b'),
       200, "body of 1000 bytes"},
      {"chunks over the limit", chunked + "3e8\r\n" + std::string(1000, 'b') + "\r\n1\r\nb\r\n0\r\n\r\n", 413,
       "request body too large"},
      {"path over the head limit", "GET /" + std::string(3000, 'p') + " HTTP/1.1\r\nX-Admit: 1\r\n\r\n", 431,
       "request header too large"},
      {"header over the head limit", "GET / HTTP/1.1\r\nX-Admit: 1\r\nX-Big: " + std::string(3000, 'h') + "\r\n\r\n",
       431, "request header too large"},
      {"header line that never ends", "GET / HTTP/1.1\r\nX-Admit: 1\r\nX-Big: " + endless, 431,
       "request header too large"},
      {"trailer within the head limit", chunked + "5\r\nhello\r\n0\r\nX-T: " + std::string(1500, 't') + "\r\n\r\n",
       200, "body of 5 bytes"},
      {"trailer over the head limit", chunked + "5\r\nhello\r\n0\r\nX-T: " + std::string(3000, 't') + "\r\n\r\n",
       431, "request trailer too large"},
      {"trailer line that never ends", chunked + "5\r\nhello\r\n0\r\nX-T: " + endless, 431,
       "request trailer too large"},
      {"trailer that never ends", chunked + "0\r\n" + trailer_fields + endless, 431, "request trailer too large"},
      {"chunk extension that never ends", chunked + "5;x=" + endless, 400, "chunk line too long"},
      {"last chunk extension that never ends", chunked + "5\r\nhello\r\n0;x=" + endless, 400,
       "chunk line too long"},
      {"chunk size that never ends", chunked + "5\r\nhello\r\n" + std::string(200u << 10, '0'), 400,
       "chunk line too long"},
  };
  for (const Case& c : cases) {
    auto conn = Open();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Send(c.request)) << c.name;
    EXPECT_EQ(conn->ReadStatus(kLimitPatience), c.status) << c.name;
    EXPECT_TRUE(conn->WaitClosed(kLimitPatience)) << c.name;
    EXPECT_NE(conn->received().find(c.reason), std::string::npos) << c.name << ": " << conn->received();
  }
  // After all the refusals, a normal request on a new connection is still served.
  EXPECT_EQ(Get("/"), 200);
}

TEST_F(HttpServerLimitsTest, HalfSentHeadsAndBodiesAreClosedAfterTheirTimeOut) {
  HttpServerOptions options;
  options.head_timeout = 200ms;
  options.body_timeout = 200ms;
  options.idle_timeout = 200ms;
  Start(options);
  // Four connections that stall at different points: before the first byte, within the head,
  // within the body, and after a complete answer. The server must close each by itself, since the
  // client closes none.
  auto silent = Open();
  auto half_head = Open();
  auto half_body = Open();
  auto idle = Open();
  ASSERT_TRUE(silent && half_head && half_body && idle);
  ASSERT_TRUE(half_head->Send("GET / HTTP/1.1\r\nX-Admit: 1\r\n"));
  ASSERT_TRUE(half_body->Send("POST / HTTP/1.1\r\nX-Admit: 1\r\nContent-Length: 100\r\n\r\nabc"));
  ASSERT_TRUE(idle->Send("GET / HTTP/1.1\r\nX-Admit: 1\r\n\r\n"));
  // The answer is read first, so that this connection is really waiting for a next request and not
  // still being served.
  EXPECT_EQ(idle->ReadStatus(kLimitPatience), 200);
  for (RawConnection* conn : {silent.get(), half_head.get(), half_body.get(), idle.get()}) {
    EXPECT_TRUE(conn->WaitClosed(kLimitPatience));
  }
  EXPECT_EQ(Get("/"), 200);
}

TEST_F(HttpServerLimitsTest, ConnectionsBeyondTheLimitAnswer503) {
  HttpServerOptions options;
  options.max_connections = 3;
  Start(options);
  std::vector<std::unique_ptr<RawConnection>> held;
  // These send nothing: an open connection takes up a place even without a request.
  for (int i = 0; i < 3; ++i) held.push_back(Open());
  auto extra = Open();
  ASSERT_TRUE(extra);
  // The refusal comes unasked, as this connection has sent no request either.
  EXPECT_EQ(extra->ReadStatus(kLimitPatience), 503);
  // Destroying the connections closes them and gives their places back.
  held.clear();
  // The server notices the closes on its own time; wait for a free place.
  EXPECT_TRUE(Eventually(kLimitPatience, "a request answered 200", [&] { return Get("/") == 200; }));
}

TEST_F(HttpServerLimitsTest, RequestsBeyondTheHandlerLimitAnswer503) {
  HttpServerOptions options;
  options.max_handlers = 1;
  Start(options);
  auto holding = Open();
  ASSERT_TRUE(holding);
  // Not waited for here. Until it has reached the handler, the polled requests below may still be
  // answered 200, which is why they are repeated.
  ASSERT_TRUE(holding->Send("GET /hold HTTP/1.1\r\nX-Admit: 1\r\n\r\n"));
  // The held request occupies the one handler once this one is refused.
  EXPECT_TRUE(Eventually(kLimitPatience, "a request refused with 503", [&] { return Get("/") == 503; }));
  // Released only after a refusal has been seen. The held request must then finish normally: the
  // limit turns new requests away and leaves the running one alone.
  Release();
  EXPECT_EQ(holding->ReadStatus(kLimitPatience), 200);
  EXPECT_EQ(Get("/"), 200);
}

TEST_F(HttpServerLimitsTest, SimulatedThreadStartFailureAnswers503AndServingGoesOn) {
  Start({});
  // Makes one thread start fail. The first request is answered 503 instead of taking the server
  // down, and the second finds the refusal used up and is served.
  env_.refusals = 1;
  EXPECT_EQ(Get("/"), 503);
  EXPECT_EQ(Get("/"), 200);
}

}  // namespace
}  // namespace zorv::server
