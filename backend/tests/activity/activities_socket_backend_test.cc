// The activities socket and the abort routes through the real backend. No
// feature creates activities yet, so the socket shows framing with an empty
// list; activity contents are covered by the manager's unit tests.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

#include "support/backend_process.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "support/ws_client.h"

namespace zorv::activity {
namespace {

using namespace std::chrono_literals;
using testsupport::BackendProcess;
using testsupport::Eventually;
using testsupport::HttpClient;
using testsupport::WsClient;
using testsupport::WsEvent;

// No test here creates a connection with this id. The socket opens all the same and its list is
// empty.
constexpr char kConnection[] = "0b6f3a52-1c1e-4f5e-9a3b-2d4c5e6f7a8b";

std::string ActivitiesPath() {
  return std::string("/api/connections/") + kConnection + "/activities";
}

// Each test starts its own backend process, so thread counts and activities left by one test
// cannot affect another.
class ActivitiesBackendTest : public testing::Test {
 protected:
  void SetUp() override {
    auto backend = BackendProcess::Start();
    ASSERT_TRUE(backend.ok()) << backend.error().message();
    backend_ = std::move(backend).value();
  }

  // Expects the handshake to succeed with 101. The check is an EXPECT because a fatal assertion
  // cannot be used in a function that returns a value, so callers must test the result for null
  // before using it.
  std::unique_ptr<WsClient> Connect(const std::string& target = ActivitiesPath()) {
    auto result = WsClient::Connect(backend_->port(), target);
    EXPECT_EQ(result.status, 101) << result.error << result.body;
    return std::move(result.client);
  }

  std::unique_ptr<BackendProcess> backend_;
};

TEST_F(ActivitiesBackendTest, FirstFrameIsTheFullListThenPingsEverySecond) {
  // The path is served with and without a trailing slash, and both must behave alike.
  for (std::string target : {ActivitiesPath(), ActivitiesPath() + "/"}) {
    auto client = Connect(target);
    ASSERT_NE(client, nullptr);
    WsEvent first = client->Read(2s);
    ASSERT_EQ(first.kind, WsEvent::Kind::kText) << first.data;
    EXPECT_EQ(first.data, R"({"type":"FULL","activities":[]})");
    // Pings keep coming while nothing changes, and no DIFF is sent. The wait
    // is bounded generously: pings come every second, a busy machine may
    // stretch that.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (client->PingsReceived() < 2 && std::chrono::steady_clock::now() < deadline) {
      // Read has to time out each time: a text event would be an unwanted DIFF, a close event an
      // early end. Pings do not show up as events here, only in the counter.
      WsEvent event = client->Read(500ms);
      ASSERT_EQ(event.kind, WsEvent::Kind::kTimeout) << event.data;  // no change, no DIFF
    }
    EXPECT_GE(client->PingsReceived(), 2);
    EXPECT_TRUE(client->Close(1000));
  }
}

TEST_F(ActivitiesBackendTest, DataMessageClosesWith1008) {
  auto client = Connect();
  ASSERT_NE(client, nullptr);
  // Takes the FULL list off first, so the data message is sent only once the socket is known to be
  // serving.
  ASSERT_EQ(client->Read(2s).kind, WsEvent::Kind::kText);
  ASSERT_TRUE(client->SendText("hello"));
  WsEvent closed = client->WaitClosed(5s);
  ASSERT_EQ(closed.kind, WsEvent::Kind::kClosed);
  // 1008 is the WebSocket close code for a policy violation: clients may listen on this socket but
  // not send data.
  EXPECT_EQ(closed.close_code, 1008);
  EXPECT_EQ(closed.close_reason, "unexpected data message");
}

// The refusal comes as a plain 403 during the handshake, so there is never a socket to close.
TEST_F(ActivitiesBackendTest, ForeignOriginIsRefused) {
  testsupport::WsConnectOptions options;
  options.headers = {{"Origin", "http://evil.example"}};
  auto refused = WsClient::Connect(backend_->port(), ActivitiesPath(), options);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.client, nullptr);
}

// Looks for handler threads that outlive their socket. One connection is opened and ended first,
// so that threads the backend keeps after its first use are part of the baseline.
TEST_F(ActivitiesBackendTest, ThreadCountStaysStableOverManyOpenCloseCycles) {
  auto warm = Connect();
  ASSERT_NE(warm, nullptr);
  ASSERT_EQ(warm->Read(2s).kind, WsEvent::Kind::kText);
  const int with_warm = backend_->ThreadCount();
  warm->Close(1000);
  warm->WaitClosed(5s);
  // The baseline once the warm-up connection's handler has ended (at its
  // next ping).
  ASSERT_TRUE(Eventually(10s, "the warm-up connection's thread to end",
                         [&] { return backend_->ThreadCount() < with_warm; }));
  const int baseline = backend_->ThreadCount();

  for (int i = 0; i < 200; ++i) {
    auto client = Connect();
    ASSERT_NE(client, nullptr);
    // Waiting for the first frame proves that the handler was running before the client leaves.
    ASSERT_EQ(client->Read(2s).kind, WsEvent::Kind::kText) << "cycle " << i;
    // Alternates between the two ways of leaving, Close and Drop, since the handler's thread has
    // to end after both.
    if (i % 2 == 0) {
      client->Close(1000);
    } else {
      client->Drop();
    }
  }
  // Each handler ends at its next ping, about a second after the close.
  EXPECT_TRUE(Eventually(10s, "the handlers' threads to end",
                         [&] { return backend_->ThreadCount() <= baseline + 2; }))
      << "threads " << backend_->ThreadCount() << ", baseline " << baseline;
}

// Separates ids that do not parse from ids that parse but match nothing. Braces (%7B and %7D), the
// urn:uuid: prefix, upper case and missing hyphens are all accepted, which shows in "activity not
// found" instead of the uuid error. For a tab, a valid id without activities is a success with an
// empty body, and an empty id has its own message.
TEST_F(ActivitiesBackendTest, AbortRoutesCheckIdsAndAnswerTechnicalErrors) {
  HttpClient client(backend_->port());
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  const std::string not_found = R"({"type":"TECHNICAL_ERROR","error":"activity not found"})";
  const Case cases[] = {
      {"/not-a-uuid/abort", 500, R"({"type":"TECHNICAL_ERROR","error":"id is not a valid uuid"})"},
      {"/5f0c1c8e-0d7a-4c39-9d61-3c6c2f1f7e10/abort", 500, not_found},
      {"/%7B5f0c1c8e-0d7a-4c39-9d61-3c6c2f1f7e10%7D/abort", 500, not_found},
      {"/urn:uuid:5F0C1C8E-0D7A-4C39-9D61-3C6C2F1F7E10/abort", 500, not_found},
      {"/5f0c1c8e0d7a4c399d613c6c2f1f7e10/abort", 500, not_found},
      {"/abort-for-tab/5f0c1c8e-0d7a-4c39-9d61-3c6c2f1f7e10", 200, ""},
      {"/abort-for-tab/", 500, R"({"type":"TECHNICAL_ERROR","error":"tabID is required"})"},
      {"/abort-for-tab/tab-1", 500,
       R"({"type":"TECHNICAL_ERROR","error":"tabID is not a valid uuid"})"},
  };
  for (const auto& c : cases) {
    auto response = client.Request("PUT", ActivitiesPath() + c.path);
    ASSERT_TRUE(response.ok()) << c.path;
    EXPECT_EQ(response->status, c.status) << c.path;
    EXPECT_EQ(response->body, c.body) << c.path;
  }
}

}  // namespace
}  // namespace zorv::activity
