// The real backend at the system's limit on threads: it runs as a user
// whose limit binds (support/thread_limit.h), limited from its start or
// from a moment the test chooses once it serves.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>

#include "support/backend_process.h"
#include "support/connected_services.h"
#include "support/http_client.h"
#include "support/nats_server_suite.h"
#include "support/thread_limit.h"
#include "support/ws_client.h"

namespace zorv::testsupport {
namespace {

using Json = nlohmann::json;

constexpr char kCannotLimit[] = "this system does not let the backend's threads be limited";
// What the system says when it refuses a thread for the limit.
constexpr char kLimitReason[] = "Resource temporarily unavailable";
// More than the backend needs to start and serve: the search for the limit
// it starts at ends before.
constexpr uint64_t kLimitsTried = 200;

bool Mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The log's fatal record, "" when it has none.
std::string FatalRecord(const std::string& log) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (Mentions(line, " FTL ")) return line;
  }
  return "";
}

TEST(BackendThreadLimitTest, WithoutAnyThreadItEndsWithOneSayingTheNatsClientLibraryCouldNotStart) {
  if (!CanLimitTheBackend()) GTEST_SKIP() << kCannotLimit;
  BackendOptions options;
  options.folders = std::make_shared<BackendFolders>();
  options.limited = LimitedChild{0};
  auto backend = BackendProcess::Start(options);
  ASSERT_FALSE(backend.ok()) << "the backend started without a thread";
  EXPECT_TRUE(Mentions(backend.error().message(), "exited with code 1 before answering")) << backend.error().message();
  EXPECT_TRUE(Mentions(FatalRecord(options.folders->AppLog()),
                       " FTL Failed to start the NATS client error=\"cannot start the NATS client library: " +
                           std::string(kLimitReason) + "\""))
      << options.folders->AppLog();
}

// Every limit below what the backend needs stops its start at some thread:
// the process then ends with 1 and a fatal record that names what could not
// start, never with a crash, a hang or the system's bare reason. The limit
// counts every process and thread of the user, so which start fails at
// which limit may vary; that every one says what it was may not.
TEST(BackendThreadLimitTest, EveryStartCutShortByTheLimitSaysWhatCouldNotStart) {
  if (!CanLimitTheBackend()) GTEST_SKIP() << kCannotLimit;
  const std::regex names_what(std::string("error=\"[^\"]*cannot start (?!a thread:)[^\"]+: ") + kLimitReason + "\"");
  bool started = false;
  for (uint64_t limit = 1; limit < kLimitsTried && !started; ++limit) {
    BackendOptions options;
    options.folders = std::make_shared<BackendFolders>();
    options.limited = LimitedChild{limit};
    auto backend = BackendProcess::Start(options);
    started = backend.ok();
    if (started) break;
    ASSERT_TRUE(Mentions(backend.error().message(), "exited with code 1 before answering"))
        << "limit " << limit << ": " << backend.error().message();
    const std::string fatal = FatalRecord(options.folders->AppLog());
    EXPECT_TRUE(std::regex_search(fatal, names_what)) << "limit " << limit << ": " << fatal;
  }
  EXPECT_TRUE(started) << "the backend did not start with a limit of " << kLimitsTried;
}

// A backend that serves, and then can start no more threads.
class BackendAtThreadLimitTest : public NatsServerSuite {
 protected:
  void SetUp() override {
    if (!CanLimitTheBackend()) GTEST_SKIP() << kCannotLimit;
    BackendOptions options;
    options.limited = LimitedChild{};
    backend_ = StartBackendOrFail(options);
    ASSERT_TRUE(backend_);
    http_ = std::make_unique<HttpClient>(backend_->port());
  }

  void TearDown() override {
    if (!backend_) return;
    // Its shutdown may start threads again.
    EXPECT_TRUE(LimitThreadsOf(backend_->pid(), false).ok());
    EXPECT_EQ(backend_->Stop(), 0);
  }

  std::string CreateConnection() {
    const Json body{{"name", "limited"}, {"work_connection", UserPasswordSide(server_->url())}};
    auto created = http_->Request("POST", "/api/connections", body.dump());
    EXPECT_TRUE(created.ok() && created->status == 200) << (created.ok() ? created->body : created.error().message());
    return created.ok() ? Json::parse(created->body).value("id", "") : "";
  }

  // The connect's answer at the limit. A request runs on a thread that
  // served an earlier one only while that thread still waits for work (a
  // short while); when none does, the server itself refuses the request in
  // plain text, and the connect is sent again once a thread waits for it.
  base::Result<HttpResponse> ConnectAtTheLimit(const std::string& id) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      auto answer = http_->Request("PUT", "/api/connections/" + id + "/connect");
      if (!answer.ok() || answer->Header("Content-Type") == "application/json") return answer;
      if (base::Status lifted = LimitThreadsOf(backend_->pid(), false); !lifted.ok()) return lifted.error();
      if (auto warm = http_->Get("/api/connections"); !warm.ok()) return warm.error();
      if (base::Status limited = LimitThreadsOf(backend_->pid(), true); !limited.ok()) return limited.error();
    }
    return base::Error("no thread of the server took the connect");
  }

  std::unique_ptr<BackendProcess> backend_;
  std::unique_ptr<HttpClient> http_;
};

// The frame of the status socket for `id` that shows a failed connect with
// `error`, or a null value when the socket ends first.
Json FailedConnectFrame(WsClient& socket, const std::string& id, const std::string& error) {
  while (true) {
    WsEvent event = socket.Read();
    if (event.kind != WsEvent::Kind::kText) return nullptr;
    Json frame = Json::parse(event.data);
    if (frame["connection_id"] == id && frame["initial_connect_in_progress"] == false &&
        frame.contains("connect_result") && frame["connect_result"].value("work_connection_error", "") == error) {
      return frame;
    }
  }
}

// The connect fails for a thread the backend cannot start, and says so as
// the backend's own trouble: 503 with the reason, not the 412 of a server
// that refused. Requests that connect again meanwhile keep being answered,
// the process lives on, and the status socket shows the connect as over.
TEST_F(BackendAtThreadLimitTest, ConnectAnswers503WithTheReasonAndEveryRequestIsAnswered) {
  const std::string id = CreateConnection();
  ASSERT_FALSE(id.empty());
  // Opened before the limit: a socket needs threads of its own.
  auto watching = WsClient::Connect(backend_->port(), "/api/connection-status");
  ASSERT_TRUE(watching.client) << watching.status << " " << watching.error;
  ASSERT_TRUE(LimitThreadsOf(backend_->pid(), true).ok());

  const std::string reason = std::string("cannot start a thread: ") + kLimitReason;
  auto connect = ConnectAtTheLimit(id);
  ASSERT_TRUE(connect.ok()) << connect.error().message();
  EXPECT_EQ(connect->status, 503) << connect->body;
  const Json result = Json::parse(connect->body);
  EXPECT_EQ(result["success"], false) << result;
  EXPECT_EQ(result["work_connected"], false) << result;
  EXPECT_EQ(result.value("work_connection_error", ""), reason) << result;

  // Each of these tries to connect again, as a page polling does, and one
  // its handler answers says why that connect failed.
  for (int poll = 0; poll < 20; ++poll) {
    auto answer = http_->Get("/api/connections/" + id + "/kv_buckets");
    ASSERT_TRUE(answer.ok()) << "poll " << poll << ": " << answer.error().message();
    EXPECT_NE(answer->status, 200) << answer->body;
    if (answer->Header("Content-Type") == "application/json") {
      EXPECT_TRUE(Mentions(Json::parse(answer->body).value("error", ""), reason)) << answer->body;
    }
  }
  ASSERT_TRUE(backend_->Running());
  auto health = http_->Get("/health");
  ASSERT_TRUE(health.ok()) << health.error().message();
  EXPECT_EQ(health->status, 200);

  EXPECT_FALSE(FailedConnectFrame(*watching.client, id, reason).is_null());
  // A socket opened now starts with the connection's current state.
  ASSERT_TRUE(LimitThreadsOf(backend_->pid(), false).ok());
  auto fresh = WsClient::Connect(backend_->port(), "/api/connection-status");
  ASSERT_TRUE(fresh.client) << fresh.status << " " << fresh.error;
  WsEvent first = fresh.client->Read();
  ASSERT_EQ(first.kind, WsEvent::Kind::kText) << first.data;
  const Json now = Json::parse(first.data);
  EXPECT_EQ(now["connection_id"], id) << now;
  EXPECT_EQ(now["initial_connect_in_progress"], false) << now;
  EXPECT_EQ(now["connect_result"].value("work_connection_error", ""), reason) << now;
}

}  // namespace
}  // namespace zorv::testsupport
