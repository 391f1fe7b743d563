// The backend health socket of the running zorv-backend.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/backend_process.h"
#include "support/eventually.h"
#include "support/ws_client.h"

namespace zorv::server {
namespace {

using testsupport::BackendOptions;
using testsupport::BackendProcess;
using testsupport::Eventually;
using testsupport::WsClient;
using testsupport::WsConnectOptions;
using testsupport::WsEvent;
using namespace std::chrono_literals;

constexpr char kHealthSocket[] = "/api/healthcheck";

// Tries the WebSocket upgrade and returns the outcome, accepted or not. A status of 101 comes with
// a client; on a refusal the client is empty and the status and body are those of the HTTP answer,
// so tests check the status first.
testsupport::WsConnectResult Connect(const BackendProcess& backend, const std::string& target,
                                     testsupport::HeaderList headers = {}) {
  WsConnectOptions options;
  options.headers = std::move(headers);
  return WsClient::Connect(backend.port(), target, options);
}

// Waits for the backend's debug log to show text.
testing::AssertionResult LogShows(const BackendProcess& backend, std::string_view text) {
  // The backend writes its log in its own time, so the text is polled for up to 10 seconds instead
  // of being looked up once.
  return Eventually(10s, "the log to show \"" + std::string(text) + "\"",
                    [&] { return backend.Stderr().find(text) != std::string::npos; });
}

// Waits until the process runs at most `threads` threads.
testing::AssertionResult ThreadsSettleAt(const BackendProcess& backend, int threads) {
  // The test is "at most" and not "exactly", because other threads of the backend may end in the
  // meantime as well.
  return Eventually(10s, "at most " + std::to_string(threads) + " threads",
                    [&] { return backend.ThreadCount() <= threads; });
}

// The socket only signals that the backend is alive: the server sends pings, and the client is not
// expected to send any data.
TEST(HealthSocketTest, StaysOpenWithPingsAndClosesDataMessagesWith1008) {
  auto backend = testsupport::StartBackendOrFail();
  ASSERT_TRUE(backend);
  auto result = Connect(*backend, kHealthSocket, {{"Origin", "zorv://localhost"}});
  ASSERT_EQ(result.status, 101) << result.error;
  WsClient& client = *result.client;
  // The first ping (after one tick) came, and no data before it.
  EXPECT_TRUE(Eventually(10s, "the first ping", [&] { return client.PingsReceived() >= 1; }));
  // A read that does not wait returns kTimeout when no message is there, which shows that the ping
  // was not accompanied by data.
  EXPECT_EQ(client.Read(0ms).kind, WsEvent::Kind::kTimeout);

  // Any text will do. The server answers it with close code 1008, the WebSocket code for a policy
  // violation.
  ASSERT_TRUE(client.SendText("hello"));
  WsEvent closed = client.WaitClosed();
  EXPECT_EQ(closed.kind, WsEvent::Kind::kClosed);
  EXPECT_EQ(closed.close_code, 1008);
  EXPECT_EQ(closed.close_reason, "unexpected data message");
}

TEST(HealthSocketTest, OriginRules) {
  auto backend = testsupport::StartBackendOrFail();
  ASSERT_TRUE(backend);
  // A client that sends no Origin, as programs other than browsers may do, is accepted.
  auto without_origin = Connect(*backend, kHealthSocket);
  EXPECT_EQ(without_origin.status, 101);

  // The refusal comes as a plain HTTP answer in place of the upgrade, so there is a status and a
  // body but no socket.
  auto foreign = Connect(*backend, kHealthSocket, {{"Origin", "https://evil.example"}});
  EXPECT_EQ(foreign.status, 403);
  EXPECT_FALSE(foreign.client);
  EXPECT_EQ(foreign.body, "request Origin \"https://evil.example\" is not authorized for Host \"" +
                              backend->host() + "\"\n");
}

// The WebSocket API of browsers cannot set an Authorization header, which is why this route also
// takes the token from the query. Ordinary API requests do not get that choice.
TEST(HealthSocketTest, TokenMayComeAsQueryParameter) {
  const std::string token(64, 'c');
  auto backend = testsupport::StartBackendOrFail({.extra_args = {"--verbose"}, .env = {{"ZORV_API_TOKEN", token}}});
  ASSERT_TRUE(backend);
  auto without = Connect(*backend, kHealthSocket);
  EXPECT_EQ(without.status, 401);
  // Same length as the real token, so only the content can cause the refusal.
  auto wrong = Connect(*backend, std::string(kHealthSocket) + "?token=" + std::string(64, 'd'));
  EXPECT_EQ(wrong.status, 401);
  auto with_query = Connect(*backend, std::string(kHealthSocket) + "?token=" + token);
  EXPECT_EQ(with_query.status, 101);
  // The header form works for the upgrade too.
  auto with_header = Connect(*backend, kHealthSocket, {{"Authorization", "Bearer " + token}});
  EXPECT_EQ(with_header.status, 101);
  with_query.client->Close();
  with_query.client->WaitClosed();
  backend->Stop();
  // The accepted token was part of a request target and --verbose was on, so this covers the
  // records of socket upgrades as well.
  EXPECT_EQ((backend->AppLog() + backend->Stderr()).find(token), std::string::npos);
}

TEST(HealthSocketTest, HandlerEndsWhenThePeerCloses) {
  auto backend = testsupport::StartBackendOrFail();
  ASSERT_TRUE(backend);
  auto result = Connect(*backend, kHealthSocket);
  ASSERT_EQ(result.status, 101);
  // The client starts the close handshake. The log line awaited below is the sign that the handler
  // has noticed it and returned, and does not linger on a socket that is gone.
  ASSERT_TRUE(result.client->Close(1000, "bye"));
  EXPECT_EQ(result.client->WaitClosed().kind, WsEvent::Kind::kClosed);
  EXPECT_TRUE(LogShows(*backend, "healthcheck handler exiting"));
}

TEST(HealthSocketTest, ManyOpenAndCloseCyclesLeaveNoThreadBehind) {
  auto backend = testsupport::StartBackendOrFail();
  ASSERT_TRUE(backend);
  {
    // A first connection may start threads that then stay for good. Opening one before the
    // baseline is taken keeps those from being counted as leaks.
    auto warm_up = Connect(*backend, kHealthSocket);
    ASSERT_EQ(warm_up.status, 101);
    // Taken while the connection is open, so its own thread is included. With 9 threads here, the
    // wait below ends at 8 or fewer.
    const int with_warm_up = backend->ThreadCount();
    warm_up.client->Close();
    warm_up.client->WaitClosed();
    // The baseline once the warm-up connection's thread has ended.
    ASSERT_TRUE(ThreadsSettleAt(*backend, with_warm_up - 1));
  }
  const int baseline = backend->ThreadCount();
  // A running process has at least one thread, so a zero would mean that the count itself had
  // failed.
  ASSERT_GT(baseline, 0);
  // With this many cycles a leak is plain to see: one thread left by each connection would end
  // 1,000 above the baseline, and one left by only one of the two ways of closing still 500.
  for (int i = 0; i < 1000; ++i) {
    auto result = Connect(*backend, kHealthSocket);
    ASSERT_EQ(result.status, 101) << "cycle " << i << ": " << result.error;
    // Even cycles close properly and wait for the end. In odd ones the client is simply destroyed
    // at the end of the loop body, so the server has to notice the lost connection by itself.
    if (i % 2 == 0) {
      result.client->Close();
      result.client->WaitClosed(5s);
    }  // odd cycles drop the connection without a close handshake
  }
  // The last handlers may still be ending, so the count gets time to come down to the baseline.
  EXPECT_TRUE(ThreadsSettleAt(*backend, baseline))
      << "threads: " << backend->ThreadCount() << ", baseline " << baseline;
}

TEST(HealthSocketTest, PeerThatStopsAnsweringPingsIsDropped) {
  auto backend = testsupport::StartBackendOrFail();
  ASSERT_TRUE(backend);
  WsConnectOptions options;
  // The client keeps the connection open but leaves pings unanswered, like a peer that hangs. This
  // calls WsClient::Connect directly because the helper above sets only headers.
  options.answer_pings = false;
  auto result = WsClient::Connect(backend->port(), kHealthSocket, options);
  ASSERT_EQ(result.status, 101);
  // One tick (1 s) plus the ping's time-out (2 s), then the handler drops the
  // connection. (Reading would answer the pings: the client reads only once
  // the ping has failed.)
  EXPECT_TRUE(LogShows(*backend, "failed to ping"));
  // Any end of the connection will do, with or without a close frame; only a socket that is still
  // open after 5 seconds fails.
  EXPECT_NE(result.client->WaitClosed(5s).kind, WsEvent::Kind::kTimeout);
}

}  // namespace
}  // namespace zorv::server
