// The running backend under the load one hostile local program can make:
// many half-sent requests, large bodies and bodies to paths that read none,
// all without the API token, and chunked bodies whose framing never ends.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/backend_process.h"
#include "support/http_client.h"
#include "support/raw_connection.h"

namespace zorv::server {
namespace {

using testsupport::BackendProcess;
using testsupport::HttpClient;
using testsupport::RawConnection;
using namespace std::chrono_literals;

constexpr int kHalfOpenConnections = 1000;
constexpr int kParallelBodies = 8;
constexpr size_t kBodyBytes = 60u << 20;
constexpr int64_t kMemoryBound = 100ll << 20;
// Far more than any part of a request but its body may hold.
constexpr size_t kEndlessBytes = 8u << 20;
// Bounds the waits of a test that fails; no assertion relies on it.
constexpr auto kAbusePatience = 60s;
const std::string kToken(64, 'a');

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers keep shadow memory and freed blocks: bound the growth instead.
constexpr bool kBoundGrowthOnly = true;
#else
constexpr bool kBoundGrowthOnly = false;
#endif

// Sends a 60 MB body to an /api route without a token, reading the answer
// while the body is still being sent.
int SendBodyWithoutToken(uint16_t port) {
  auto conn = RawConnection::Open(port);
  if (!conn.ok()) return 0;
  RawConnection& c = **conn;
  const std::string head = "POST /api/connections HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(kBodyBytes) + "\r\n\r\n";
  if (!c.Send(head)) return 0;
  std::thread sender([&c] {
    const std::string chunk(64u << 10, '{');
    for (size_t sent = 0; sent < kBodyBytes && c.Send(chunk); sent += chunk.size()) {
    }
  });
  const int status = c.ReadStatus(kAbusePatience);
  sender.join();
  return status;
}

TEST(BackendAbuseTest, HalfOpenConnectionsAndBodiesWithoutTokenLeaveHealthAnsweringInBoundedMemory) {
  auto started = BackendProcess::Start({.env = {{"ZORV_API_TOKEN", kToken}}});
  ASSERT_TRUE(started.ok()) << started.error().message();
  BackendProcess& backend = **started;
  HttpClient http(backend.port());
  const int64_t resident_at_start = backend.ResidentBytes();

  // Half-sent request heads, held open.
  const std::string half_head = "GET /health HTTP/1.1\r\nHost: " + backend.host() + "\r\n";
  std::vector<std::unique_ptr<RawConnection>> half_open;
  for (int i = 0; i < kHalfOpenConnections; ++i) {
    auto conn = RawConnection::Open(backend.port());
    ASSERT_TRUE(conn.ok()) << i << ": " << conn.error().message();
    ASSERT_TRUE((*conn)->Send(half_head));
    half_open.push_back(std::move(*conn));
  }
  auto health = http.Get("/health");
  ASSERT_TRUE(health.ok()) << health.error().message();
  EXPECT_EQ(health->status, 200);
  // Waiting heads hold no thread each.
  EXPECT_LT(backend.ThreadCount(), 100);

  std::vector<int> statuses(kParallelBodies, 0);
  std::atomic<int> bodies_done{0};
  std::vector<std::thread> senders;
  for (int i = 0; i < kParallelBodies; ++i) {
    senders.emplace_back([&, i] {
      statuses[i] = SendBodyWithoutToken(backend.port());
      ++bodies_done;
    });
  }
  int health_answers = 0;
  do {
    auto during = http.Get("/health");
    if (!during.ok()) {
      ADD_FAILURE() << "GET /health under load: " << during.error().message();
      break;
    }
    EXPECT_EQ(during->status, 200);
    ++health_answers;
  } while (bodies_done < kParallelBodies);
  for (std::thread& sender : senders) sender.join();
  EXPECT_GE(health_answers, 1);
  for (int status : statuses) EXPECT_EQ(status, 401);

  auto after = http.Get("/health");
  ASSERT_TRUE(after.ok()) << after.error().message();
  EXPECT_EQ(after->status, 200);
  const int64_t peak = backend.PeakResidentBytes();
  if (kBoundGrowthOnly) {
    EXPECT_LT(peak - resident_at_start, kMemoryBound) << "peak " << peak << ", start " << resident_at_start;
  } else {
    EXPECT_LT(peak, kMemoryBound) << "peak " << peak;
  }
  EXPECT_TRUE(backend.Running());
}

// Sent to the API with its token: outside it, and without the token, no
// body is read at all.
TEST(BackendAbuseTest, ChunkedFramingThatNeverEndsIsRefusedAndClosed) {
  auto started = BackendProcess::Start({.env = {{"ZORV_API_TOKEN", kToken}}});
  ASSERT_TRUE(started.ok()) << started.error().message();
  BackendProcess& backend = **started;
  HttpClient http(backend.port());
  std::string trailer_fields;
  while (trailer_fields.size() < kEndlessBytes) trailer_fields += "X-Trailer: t\r\n";
  struct Case {
    const char* name;
    std::string body_start;
    std::string endless;  // sent after body_start, up to kEndlessBytes, while the answer is awaited
    int status;
    const char* reason;
  };
  const Case cases[] = {
      {"trailer line", "5\r\nhello\r\n0\r\nX-Trailer: ", std::string(kEndlessBytes, 't'), 431,
       "request trailer too large"},
      {"trailer fields", "5\r\nhello\r\n0\r\n", trailer_fields, 431, "request trailer too large"},
      {"chunk extension", "5;name=", std::string(kEndlessBytes, 'e'), 400, "chunk line too long"},
  };
  for (const Case& c : cases) {
    auto conn = RawConnection::Open(backend.port());
    ASSERT_TRUE(conn.ok()) << c.name << ": " << conn.error().message();
    RawConnection& raw = **conn;
    ASSERT_TRUE(raw.Send("POST /api/connections HTTP/1.1\r\nHost: " + backend.host() +
                         "\r\nAuthorization: Bearer " + kToken + "\r\nTransfer-Encoding: chunked\r\n\r\n" +
                         c.body_start));
    std::thread sender([&raw, &c] { raw.Send(c.endless); });
    EXPECT_EQ(raw.ReadStatus(kAbusePatience), c.status) << c.name;
    EXPECT_TRUE(raw.WaitClosed(kAbusePatience)) << c.name;
    sender.join();
    EXPECT_NE(raw.received().find(c.reason), std::string::npos) << c.name << ": " << raw.received();
    auto health = http.Get("/health");
    ASSERT_TRUE(health.ok()) << c.name << ": " << health.error().message();
    EXPECT_EQ(health->status, 200) << c.name;
  }
  EXPECT_TRUE(backend.Running());
}

// Outside /api no route reads a body: one announced there is never read, so
// held half-sent it takes no memory.
TEST(BackendAbuseTest, BodiesOutsideTheApiAreAnsweredUnreadAndClosed) {
  auto started = BackendProcess::Start({.env = {{"ZORV_API_TOKEN", kToken}}});
  ASSERT_TRUE(started.ok()) << started.error().message();
  BackendProcess& backend = **started;
  HttpClient http(backend.port());
  struct Case {
    std::string head;
    int status;
  };
  const std::string host = "Host: " + backend.host() + "\r\n";
  const Case cases[] = {
      {"POST /anywhere HTTP/1.1\r\n" + host + "Content-Length: 62914560\r\n\r\n", 404},
      {"POST /health HTTP/1.1\r\n" + host + "Content-Length: 62914560\r\n\r\n", 405},
      {"GET /health HTTP/1.1\r\n" + host + "Content-Length: 62914560\r\n\r\n", 200},
      {"PUT /debug/pprof/profile HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", 404},
  };
  for (const Case& c : cases) {
    auto conn = RawConnection::Open(backend.port());
    ASSERT_TRUE(conn.ok()) << conn.error().message();
    ASSERT_TRUE((*conn)->Send(c.head + "the start of a body that never comes whole"));
    EXPECT_EQ((*conn)->ReadStatus(kAbusePatience), c.status) << c.head;
    EXPECT_TRUE((*conn)->WaitClosed(kAbusePatience)) << c.head;
  }
  // A body to the API is still read: this one is judged by its content.
  HttpClient api(backend.port(), {{"Authorization", "Bearer " + kToken}});
  auto answer = api.Request("POST", "/api/connections", "{\"name\": 5}", {{"Content-Type", "application/json"}});
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(answer->status, 400) << answer->body;
  auto health = http.Get("/health");
  ASSERT_TRUE(health.ok()) << health.error().message();
  EXPECT_EQ(health->status, 200);
}

}  // namespace
}  // namespace zorv::server
