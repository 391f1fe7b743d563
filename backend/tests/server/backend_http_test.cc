// The root router of the running zorv-backend: headers, defaults, CORS and
// the access rules of the local API.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/backend_process.h"
#include "support/http_client.h"

namespace zorv::server {
namespace {

using testsupport::BackendOptions;
using testsupport::BackendProcess;
using testsupport::HttpClient;

// The ASSERT lines guard the dereferences after them: a backend that did not start or a request
// that failed ends the test there. What /health sends in full is compared, then what the router
// answers by itself for a wrong method and for unknown paths.
TEST(BackendHttpTest, HealthAndRouterDefaults) {
  auto backend = testsupport::StartBackendOrFail();
  ASSERT_TRUE(backend);
  HttpClient http(backend->port());

  auto health = http.Get("/health");
  ASSERT_TRUE(health.ok());
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, "OK");
  EXPECT_EQ(health->Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(health->Header("Cache-Control"),
            "no-cache, no-store, no-transform, must-revalidate, private, max-age=0");
  EXPECT_EQ(health->Header("Pragma"), "no-cache");
  EXPECT_EQ(health->Header("X-Accel-Expires"), "0");
  EXPECT_EQ(health->Header("Expires"), "Thu, 01 Jan 1970 00:00:00 GMT");
  // Twenty base32hex characters carry 100 bits, enough for an ID of 12 bytes (96 bits). Only the
  // length is checked here; the next test decodes the leading characters.
  EXPECT_EQ(health->Header("X-Request-Id").size(), 20u);

  auto post = http.Request("POST", "/health");
  ASSERT_TRUE(post.ok());
  EXPECT_EQ(post->status, 405);
  // Comparing the whole list of values, not just the first, also catches a second Allow header or
  // an extra method.
  EXPECT_EQ(post->HeaderValues("Allow"), std::vector<std::string>{"GET"});
  EXPECT_EQ(post->body, "");

  // The pprof paths are those of Go's profiling endpoints. They must look like any other unknown
  // path, and a 404 carries a request ID too.
  for (const char* target : {"/nothing/here", "/debug/pprof/", "/debug/pprof/goroutine"}) {
    auto missing = http.Get(target);
    ASSERT_TRUE(missing.ok());
    EXPECT_EQ(missing->status, 404) << target;
    EXPECT_EQ(missing->body, "404 page not found\n") << target;
    EXPECT_EQ(missing->Header("X-Request-Id").size(), 20u) << target;
  }
}

// The seconds since the Unix epoch in a request ID's first four bytes (the
// first 32 of the bits that its base32hex characters spell).
int64_t SecondsInRequestId(const std::string& id) {
  // Seven characters of 5 bits give 35 bits, and dropping the lowest 3 leaves the 32 wanted. For
  // example, "0000008" gives 8, and 8 >> 3 is 1 second. The ID needs at least seven characters for
  // this, so the caller checks its length first.
  uint64_t bits = 0;
  // The shift binds tighter than the |, so each character lands below the ones before it. Digits
  // give 0 to 9 and the letters 'a' to 'v' give 10 to 31; upper case would come out wrong.
  for (char c : id.substr(0, 7)) bits = bits << 5 | (c <= '9' ? c - '0' : c - 'a' + 10);
  return static_cast<int64_t>(bits >> 3);
}

// Cuts the fraction of the second off, so the result can be compared with the whole seconds in a
// request ID.
int64_t UnixSecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// IDs lead with the second of the request, so later seconds sort after (the
// encoding's order is tested with chosen times in request_id_test).
TEST(BackendHttpTest, RequestIdsDifferAndCarryTheSecondOfTheRequest) {
  auto backend = testsupport::StartBackendOrFail();
  ASSERT_TRUE(backend);
  HttpClient http(backend->port());
  // The two clock readings enclose both requests. They are often the same second, which is why the
  // bounds below include equality.
  const int64_t before = UnixSecondsNow();
  auto first = http.Get("/health");
  auto second = http.Get("/health");
  const int64_t after = UnixSecondsNow();
  ASSERT_TRUE(first.ok() && second.ok());
  // Both requests usually fall in one second, so the difference has to come from the part of the
  // ID after the time.
  EXPECT_NE(first->Header("X-Request-Id"), second->Header("X-Request-Id"));
  for (const auto& response : {*first, *second}) {
    const std::string id = response.Header("X-Request-Id");
    ASSERT_EQ(id.size(), 20u);
    EXPECT_GE(SecondsInRequestId(id), before) << id;
    EXPECT_LE(SecondsInRequestId(id), after) << id;
  }
}

TEST(BackendHttpTest, CorsPreflightFromTheShellOriginAndFromAnother) {
  auto backend = testsupport::StartBackendOrFail({.extra_args = {"--allow-origin", "http://localhost:5173"}});
  ASSERT_TRUE(backend);
  HttpClient http(backend->port());
  for (const std::string origin : {"zorv://localhost", "http://localhost:5173"}) {
    auto allowed = http.Request("OPTIONS", "/api/settings", {},
                                {{"Origin", origin},
                                 {"Access-Control-Request-Method", "PUT"},
                                 {"Access-Control-Request-Headers", "Content-Type"}});
    ASSERT_TRUE(allowed.ok());
    EXPECT_EQ(allowed->status, 200) << origin;
    // The answer repeats the one origin that asked, not a "*", which browsers reject for requests
    // with credentials.
    EXPECT_EQ(allowed->Header("Access-Control-Allow-Origin"), origin);
    EXPECT_EQ(allowed->Header("Access-Control-Allow-Methods"), "PUT");
    EXPECT_EQ(allowed->Header("Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_EQ(allowed->Header("Access-Control-Allow-Credentials"), "true");
    EXPECT_EQ(allowed->Header("Access-Control-Max-Age"), "300");
  }
  // A preflight from an unlisted origin is still answered 200, only without the CORS headers. That
  // is enough for a browser to block the real request, since it looks for
  // Access-Control-Allow-Origin and not just at the status.
  auto other = http.Request("OPTIONS", "/api/settings", {},
                            {{"Origin", "https://evil.example"},
                             {"Access-Control-Request-Method", "PUT"},
                             {"Access-Control-Request-Headers", "Content-Type"}});
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->status, 200);
  EXPECT_FALSE(other->HasHeader("Access-Control-Allow-Origin"));
  EXPECT_FALSE(other->HasHeader("Access-Control-Max-Age"));
  EXPECT_EQ(other->body, "");
}

// Unlike a preflight, a plain request from an unlisted origin is refused outright with 403. The
// Host must name a loopback address together with the backend's own port.
TEST(BackendHttpTest, HostAndOriginChecks) {
  auto backend = testsupport::StartBackendOrFail();
  ASSERT_TRUE(backend);
  HttpClient http(backend->port());
  // The port is only known once the backend runs, so the Host and Origin values that need it are
  // built here.
  const std::string port = std::to_string(backend->port());
  struct Case {
    std::string name;
    testsupport::HeaderList headers;
    int status;
  };
  // An empty list adds no headers. The Host cases vary the name and the port separately, so that
  // each alone leads to a refusal. An origin equal to the backend's own address gets no exception,
  // and two Host headers are a malformed request (400) even when the first would pass.
  const std::vector<Case> cases = {
      {"loopback host", {}, 200},
      {"localhost host", {{"Host", "localhost:" + port}}, 200},
      {"rebinding host", {{"Host", "evil.example:" + port}}, 403},
      {"other port", {{"Host", "127.0.0.1:1"}}, 403},
      {"shell origin", {{"Origin", "zorv://localhost"}}, 200},
      {"foreign origin", {{"Origin", "https://evil.example"}}, 403},
      {"same host origin not listed", {{"Origin", "http://127.0.0.1:" + port}}, 403},
      {"two hosts, ours first", {{"Host", "127.0.0.1:" + port}, {"Host", "evil.example"}}, 400},
  };
  for (const Case& c : cases) {
    auto response = http.Get("/health", c.headers);
    ASSERT_TRUE(response.ok()) << c.name;
    EXPECT_EQ(response->status, c.status) << c.name;
  }

  // The Origin is an accepted one here, so the 403 comes from the Host alone. The Host check must
  // therefore come before the CORS answer, or the preflight would get its 200 and the allow
  // headers.
  auto preflight = http.Request("OPTIONS", "/api/settings", {},
                                {{"Host", "evil.example:" + port},
                                 {"Origin", "zorv://localhost"},
                                 {"Access-Control-Request-Method", "PUT"}});
  ASSERT_TRUE(preflight.ok());
  EXPECT_EQ(preflight->status, 403);
  EXPECT_FALSE(preflight->HasHeader("Access-Control-Allow-Origin"));
}

TEST(BackendHttpTest, ApiTokenIsRequiredUnderApiAndNeverLogged) {
  const std::string token(64, 'a');
  // With --verbose each request is recorded with its query, which puts the token at risk of being
  // logged and gives the search at the end something to find.
  auto backend = testsupport::StartBackendOrFail({.extra_args = {"--verbose"}, .env = {{"ZORV_API_TOKEN", token}}});
  ASSERT_TRUE(backend);
  HttpClient http(backend->port());

  // The health route lies outside /api and answers without a token.
  auto open = http.Get("/health");
  ASSERT_TRUE(open.ok());
  EXPECT_EQ(open->status, 200);

  auto missing = http.Get("/api/settings");
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(missing->status, 401);
  EXPECT_EQ(missing->body, "unauthorized\n");

  // The wrong token has the same length as the right one, so it is refused for its content and not
  // for its size.
  auto wrong = http.Get("/api/settings", {{"Authorization", "Bearer " + std::string(64, 'b')}});
  ASSERT_TRUE(wrong.ok());
  EXPECT_EQ(wrong->status, 401);

  auto query_only = http.Get("/api/settings?token=" + token);
  ASSERT_TRUE(query_only.ok());
  EXPECT_EQ(query_only->status, 401);  // the query form is for socket upgrades only

  // A 404 instead of a 401 shows that the token was accepted and the request went on to the
  // router. An unknown route keeps the result independent of what the settings handler answers.
  auto right = http.Get("/api/unknown-route", {{"Authorization", "Bearer " + token}});
  ASSERT_TRUE(right.ok());
  EXPECT_EQ(right->status, 404);

  // The backend is stopped first, so that it can log nothing more after its output has been
  // collected.
  backend->Stop();
  const std::string log = backend->AppLog() + backend->Stderr() + backend->Stdout();
  EXPECT_EQ(log.find(token), std::string::npos);
  // The masked form must be there. Without this check, a log that had recorded nothing at all
  // would pass the one above.
  EXPECT_NE(log.find("token=REDACTED"), std::string::npos);
}

TEST(BackendHttpTest, AccessRecordsOnlyWithVerbose) {
  auto quiet = testsupport::StartBackendOrFail();
  auto verbose = testsupport::StartBackendOrFail({.extra_args = {"--verbose"}});
  ASSERT_TRUE(quiet && verbose);
  // Both backends get the same two requests and are stopped before their logs are compared, so
  // --verbose is the only difference between them.
  for (BackendProcess* backend : {quiet.get(), verbose.get()}) {
    HttpClient http(backend->port());
    ASSERT_TRUE(http.Get("/health?probe=1").ok());
    ASSERT_TRUE(http.Get("/health?probe=2").ok());
    backend->Stop();
  }
  // Counts the places where needle starts. Each search resumes one character after the last hit,
  // so overlapping hits would count too.
  auto count = [](const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  };
  // This needle leaves out the probe number, so it covers both requests. The two below name it,
  // and expect exactly one record for each request, not merely some.
  EXPECT_EQ(count(quiet->AppLog(), "/health?probe="), 0u);
  EXPECT_EQ(count(verbose->AppLog(), "/health?probe=1"), 1u);
  EXPECT_EQ(count(verbose->AppLog(), "/health?probe=2"), 1u);
}

// The soft limit on open files of a running process, from /proc/<pid>/limits.
uint64_t SoftOpenFileLimit(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    // rfind with position 0 tests for a prefix: it looks only at the start of the line.
    if (line.rfind("Max open files", 0) != 0) continue;
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    uint64_t soft = 0;
    // The soft limit is the first column after the name: from "Max open files  1024  4096  files"
    // this reads 1024. The word "unlimited" is no number and leaves 0.
    fields >> soft;
    return soft;
  }
  // Zero also stands for a file that could not be opened or that lacks the line, so an expected
  // limit never matches by accident.
  return 0;
}

TEST(BackendHttpTest, StartedWithTheUsualDesktopOpenFileLimitItRaisesItForItsConnections) {
  // The test changes the limit of its own process, which a child inherits, and has to put it back
  // for the tests that run after it.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // 4,096 connections and the files besides them.
  constexpr uint64_t kNeeded = 4096 + 1024;
  // A process without privileges can raise its soft limit only up to the hard one. Below 5,120
  // (4,096 + 1,024) the backend could not reach the expected value, so there is nothing to test.
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < kNeeded) GTEST_SKIP() << "hard limit " << saved.rlim_max;
  rlimit desktop = saved;
  // Only the soft limit is lowered. The hard limit stays, and leaves the backend room to raise its
  // own.
  desktop.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &desktop), 0);
  auto backend = testsupport::StartBackendOrFail();  // inherits the lowered limit
  // Restored before the backend is checked, so that a failed start does not leave the lowered
  // limit behind.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(backend);
  // The comparison is exact: the backend raises its limit to what it needs, and not simply to the
  // hard limit.
  EXPECT_EQ(SoftOpenFileLimit(backend->pid()), kNeeded);
}

}  // namespace
}  // namespace zorv::server
