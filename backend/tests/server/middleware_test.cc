/*
 * Sends requests through a router set up by SetupRootRouter, in memory and without a socket. The
 * fixture mounts a small /api tree behind the root middleware, Serve runs one request through the
 * chain and returns the recorded answer, and a capturing log sink keeps the access records. Tests
 * compare status, body, headers and records. SetUpRouter has to run before the first Serve,
 * because until then the router has neither middleware nor routes. The last two tests need no
 * router and call the token redaction and the origin list as plain functions.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "server/middleware.h"
#include "support/recording_writer.h"

namespace zorv::server {
namespace {

using testsupport::MakeRequest;
using testsupport::RecordingWriter;

// The port in kHost must equal kPort: the guard compares the Host header with the configured port,
// so changing only one of them turns the expected 200 answers into 403.
constexpr uint16_t kPort = 8882;
constexpr char kHost[] = "127.0.0.1:8882";

// Keeps a copy of each log record for later inspection. The lock lets a test read while another
// thread logs.
class CapturingSink : public logging::Sink {
 public:
  void Write(const logging::Record& record) override {
    base::MutexLock lock(mu_);
    records_.push_back(record);
  }
  // Returns a copy made under the lock; a reference would let the caller read the vector after the
  // lock is released.
  std::vector<logging::Record> records() {
    base::MutexLock lock(mu_);
    return records_;
  }

 private:
  base::Mutex mu_;
  std::vector<logging::Record> records_ GUARDED_BY(mu_);
};

// Finds the first field with this name. A missing field gives JSON null, which differs from the
// strings and numbers the tests expect, so the comparison fails with a readable message instead of
// ending the test.
nlohmann::json FieldValue(const logging::Record& record, const std::string& name) {
  for (const auto& [key, value] : record.fields) {
    if (key == name) return value;
  }
  return nullptr;
}

class RootRouterTest : public ::testing::Test {
 protected:
  // Call once per test, before Serve. The level decides whether access records reach the sink:
  // kDebug lets them through, kInfo does not.
  void SetUpRouter(logging::Level level, std::string token = "",
                   std::vector<std::string> extra_origins = {}) {
    RootRouterOptions options;
    options.logger = logging::Logger(sink_, level);
    options.port = kPort;
    options.allowed_origins = std::move(extra_origins);
    options.api_token = std::move(token);
    // The root middleware goes in before the routes below, since a router's middleware covers the
    // routes registered after it.
    SetupRootRouter(router_, options);
    // Each route serves a purpose: /things/{id} gives a body of known length, /fault throws out of
    // a handler, and /id shows the request id as the handler sees it.
    router_.Route("/api", [](httputil::Router& api) {
      api.Put("/things/{id}", [](httputil::ResponseWriter& w, httputil::Request& r) {
        w.Write("put " + r.PathParam("id"));
      });
      api.Get("/fault", [](httputil::ResponseWriter&, httputil::Request&) {
        throw std::runtime_error("handler fault");
      });
      api.Get("/id", [](httputil::ResponseWriter& w, httputil::Request& r) { w.Write(r.request_id); });
    });
  }

  // The default headers hold one acceptable Host, without which the guard answers 403. Passing
  // headers replaces that default rather than adding to it, so a test that wants an Origin must
  // also repeat Host.
  RecordingWriter Serve(const std::string& method, const std::string& target,
                 std::vector<std::pair<std::string, std::string>> headers = {{"Host", kHost}}) {
    httputil::Headers h;
    // Add keeps repeated names apart, where Set would merge them; the cases with two Host headers
    // depend on this.
    for (auto& [name, value] : headers) h.Add(name, value);
    httputil::Request r = MakeRequest(method, target, std::move(h));
    RecordingWriter w;
    router_.ServeHTTP(w, r);
    return w;
  }

  // Shared with the logger, so the fixture can read back what the middleware wrote.
  std::shared_ptr<CapturingSink> sink_ = std::make_shared<CapturingSink>();
  httputil::Router router_;
};

TEST_F(RootRouterTest, HealthCarriesRequestIdAndNoCacheHeaders) {
  SetUpRouter(logging::Level::kInfo);
  RecordingWriter w = Serve("GET", "/health");
  EXPECT_EQ(w.Status(), 200);
  EXPECT_EQ(w.body(), "OK");
  // An id is 12 bytes, or 96 bits; at five bits per character that is 19.2, rounded up to 20.
  EXPECT_EQ(w.headers().Get("X-Request-Id").size(), 20u);
  EXPECT_EQ(w.headers().Get("Cache-Control"),
            "no-cache, no-store, no-transform, must-revalidate, private, max-age=0");
  EXPECT_EQ(w.headers().Get("Pragma"), "no-cache");
  EXPECT_EQ(w.headers().Get("X-Accel-Expires"), "0");
  // A date long past marks the answer as stale for caches that only look at Expires.
  EXPECT_EQ(w.headers().Get("Expires"), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_TRUE(sink_->records().empty());  // access records only at debug level
}

// The targets cover the index, a named profile and one with a query, so a route for any of these
// forms would show up as something other than 404.
TEST_F(RootRouterTest, ProfilingRoutesAnswer404) {
  SetUpRouter(logging::Level::kInfo);
  for (const char* target : {"/debug/pprof/", "/debug/pprof/heap", "/debug/pprof/profile?seconds=1"}) {
    EXPECT_EQ(Serve("GET", target).Status(), 404) << target;
  }
}

TEST_F(RootRouterTest, AccessLogWritesOneDebugRecordPerRequestWithTheTokenRedacted) {
  SetUpRouter(logging::Level::kDebug);
  RecordingWriter w = Serve("PUT", "/api/things/7?token=secret-value&x=1");
  ASSERT_EQ(w.Status(), 200);
  const auto records = sink_->records();
  ASSERT_EQ(records.size(), 1u);
  const logging::Record& record = records[0];
  EXPECT_EQ(record.level, logging::Level::kDebug);
  // The message stays empty because the whole content of an access record is in its fields.
  EXPECT_EQ(record.message, "");
  EXPECT_EQ(FieldValue(record, "method"), "PUT");
  // Only the value of token is replaced; the other parameter and the order of the query survive.
  EXPECT_EQ(FieldValue(record, "url"), "/api/things/7?token=REDACTED&x=1");
  EXPECT_EQ(FieldValue(record, "status"), 200);
  // The size counts body bytes: the handler answers "put 7", which is 5.
  EXPECT_EQ(FieldValue(record, "size"), 5);
  // The duration changes from run to run, so only its type can be checked.
  EXPECT_TRUE(FieldValue(record, "durationMs").is_number_float());
  // The same id in the log and in the response header lets a reader match an answer to its record.
  EXPECT_EQ(FieldValue(record, "zorv_request_id"), w.headers().Get("X-Request-Id"));
}

// The level is kDebug on purpose: an empty sink then means that the fault itself kept the record
// from being written, not that the level filtered it. The 500 still carries the request id, so
// that header has to survive the exception.
TEST_F(RootRouterTest, FaultAnswers500WithRequestIdAndNoAccessRecord) {
  SetUpRouter(logging::Level::kDebug);
  RecordingWriter w = Serve("GET", "/api/fault");
  EXPECT_EQ(w.Status(), 500);
  EXPECT_NE(w.body().find("handler fault"), std::string::npos);
  EXPECT_EQ(w.headers().Get("X-Request-Id").size(), 20u);
  EXPECT_TRUE(sink_->records().empty());
}

TEST_F(RootRouterTest, RequestIdReachesTheHandlerAndDiffersPerRequest) {
  SetUpRouter(logging::Level::kInfo);
  RecordingWriter a = Serve("GET", "/api/id");
  RecordingWriter b = Serve("GET", "/api/id");
  // The handler writes the id it was given, so equality with the header proves that one id serves
  // both the request and the response.
  EXPECT_EQ(a.body(), a.headers().Get("X-Request-Id"));
  EXPECT_NE(a.body(), b.body());
}

// A preflight answers 200 with an empty body whether or not it is allowed; a refusal shows only in
// the absent Access-Control-Allow headers, which the browser then acts on. The later requests
// cover the paths that do go on to the routes.
TEST_F(RootRouterTest, CorsPreflightAndSimpleRequests) {
  SetUpRouter(logging::Level::kInfo, "", {"http://localhost:5173"});
  struct Case {
    std::string name;
    std::string origin;
    std::string method;
    std::string headers;
    bool allowed;
  };
  // Each refused case breaks one condition only: the origin, the method or a requested header. The
  // second case spells its headers in lower case to show that their names are matched without
  // regard to case.
  const std::vector<Case> cases = {
      {"shell origin", "zorv://localhost", "PUT", "Content-Type", true},
      {"extra origin", "http://localhost:5173", "DELETE", "content-type, authorization", true},
      {"other origin", "https://evil.example", "PUT", "Content-Type", false},
      {"method not allowed", "zorv://localhost", "TRACE", "", false},
      {"header not allowed", "zorv://localhost", "PUT", "X-Custom", false},
  };
  for (const Case& c : cases) {
    RecordingWriter w = Serve("OPTIONS", "/api/things/1",
                       {{"Host", kHost},
                        {"Origin", c.origin},
                        {"Access-Control-Request-Method", c.method},
                        {"Access-Control-Request-Headers", c.headers}});
    EXPECT_EQ(w.Status(), 200) << c.name;
    EXPECT_EQ(w.body(), "") << c.name;
    // Vary is expected on refused preflights too, since the answer depends on these three request
    // headers either way and a cache must not reuse it for another origin.
    EXPECT_EQ(w.headers().Values("Vary"),
              (std::vector<std::string>{"Origin", "Access-Control-Request-Method",
                                        "Access-Control-Request-Headers"}))
        << c.name;
    EXPECT_EQ(w.headers().Get("Access-Control-Allow-Origin"), c.allowed ? c.origin : "") << c.name;
    EXPECT_EQ(w.headers().Get("Access-Control-Allow-Methods"), c.allowed ? c.method : "") << c.name;
    // The allowed headers come back as the request spelled them, so "content-type, authorization"
    // is not rewritten to canonical case.
    EXPECT_EQ(w.headers().Get("Access-Control-Allow-Headers"), c.allowed ? c.headers : "") << c.name;
    EXPECT_EQ(w.headers().Get("Access-Control-Allow-Credentials"), c.allowed ? "true" : "") << c.name;
    // The value is in seconds, so a browser may reuse the preflight result for five minutes.
    EXPECT_EQ(w.headers().Get("Access-Control-Max-Age"), c.allowed ? "300" : "") << c.name;
    EXPECT_EQ(w.headers().Get("X-Request-Id").size(), 20u) << c.name;
  }

  RecordingWriter simple = Serve("PUT", "/api/things/1", {{"Host", kHost}, {"Origin", "zorv://localhost"}});
  EXPECT_EQ(simple.Status(), 200);
  EXPECT_EQ(simple.headers().Get("Access-Control-Allow-Origin"), "zorv://localhost");
  EXPECT_EQ(simple.headers().Get("Access-Control-Allow-Credentials"), "true");
  EXPECT_EQ(simple.headers().Get("Access-Control-Expose-Headers"), "Link, X-Duration");
  // Outside a preflight only the Origin influences the answer, so Vary has one value instead of
  // three.
  EXPECT_EQ(simple.headers().Values("Vary"), std::vector<std::string>{"Origin"});

  // OPTIONS without Access-Control-Request-Method is routed like any request.
  RecordingWriter options = Serve("OPTIONS", "/api/things/1", {{"Host", kHost}, {"Origin", "zorv://localhost"}});
  // The path is known but registered for PUT only, hence 405 and not 404.
  EXPECT_EQ(options.Status(), 405);
}

// Covers the three checks and their answers: more than one Host header gives 400, a wrong Host or
// Origin gives 403, and a missing or wrong token gives 401. /health is exempt from the token but
// not from the Host and Origin checks.
TEST_F(RootRouterTest, AccessGuardChecksHostOriginAndToken) {
  SetUpRouter(logging::Level::kInfo, "tok-123");
  struct Case {
    std::string name;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string body;
  };
  // An unknown /api path without a token answers 401 rather than 404, so the answer does not tell
  // which routes exist. Two Host headers are refused even when both are ours. A token in the query
  // does not count on a plain request, only on an upgrade.
  const std::vector<Case> cases = {
      {"health needs no token", "/health", {{"Host", kHost}}, 200, "OK"},
      {"localhost host", "/health", {{"Host", "localhost:8882"}}, 200, "OK"},
      {"foreign host", "/health", {{"Host", "attacker.example:8882"}}, 403,
       "request Host \"attacker.example:8882\" is not allowed\n"},
      {"wrong port", "/health", {{"Host", "127.0.0.1:9999"}}, 403,
       "request Host \"127.0.0.1:9999\" is not allowed\n"},
      {"no host", "/health", {}, 403, "request Host \"\" is not allowed\n"},
      {"foreign origin", "/health", {{"Host", kHost}, {"Origin", "https://evil.example"}}, 403,
       "request Origin \"https://evil.example\" is not authorized for Host \"127.0.0.1:8882\"\n"},
      {"shell origin", "/health", {{"Host", kHost}, {"Origin", "zorv://localhost"}}, 200, "OK"},
      {"api without token", "/api/id", {{"Host", kHost}}, 401, "unauthorized\n"},
      {"api wrong token", "/api/id", {{"Host", kHost}, {"Authorization", "Bearer nope"}}, 401,
       "unauthorized\n"},
      {"query token without upgrade", "/api/id?token=tok-123", {{"Host", kHost}}, 401,
       "unauthorized\n"},
      {"unknown api path without token", "/api/missing", {{"Host", kHost}}, 401, "unauthorized\n"},
      {"two hosts, ours first", "/health", {{"Host", kHost}, {"Host", "evil.example"}}, 400,
       "request has more than one Host header\n"},
      {"two hosts, both ours", "/health", {{"Host", kHost}, {"Host", kHost}}, 400,
       "request has more than one Host header\n"},
  };
  for (const Case& c : cases) {
    // The headers are passed explicitly, so the case with an empty list really sends no Host; the
    // default argument does not step in.
    RecordingWriter w = Serve("GET", c.target, c.headers);
    EXPECT_EQ(w.Status(), c.status) << c.name;
    EXPECT_EQ(w.body(), c.body) << c.name;
  }

  RecordingWriter bearer = Serve("GET", "/api/id", {{"Host", kHost}, {"Authorization", "Bearer tok-123"}});
  EXPECT_EQ(bearer.Status(), 200);
  // An upgrade may carry the token as a query parameter; the in-memory
  // writer has no socket, so reaching the handler is what counts.
  RecordingWriter upgrade = Serve("GET", "/api/id?token=tok-123",
                           {{"Host", kHost}, {"Upgrade", "websocket"}, {"Connection", "Upgrade"}});
  EXPECT_EQ(upgrade.Status(), 200);
}

// The Host check has to run before CORS answers a preflight; otherwise a foreign Host would get a
// 200 with allow headers. The router has a token, yet the good preflight sends none and still gets
// 200, because browsers leave credentials out of preflights.
TEST_F(RootRouterTest, PreflightsGetTheHostCheck) {
  SetUpRouter(logging::Level::kInfo, "tok-123");
  const std::vector<std::pair<std::string, std::string>> preflight = {
      {"Origin", "zorv://localhost"}, {"Access-Control-Request-Method", "PUT"}};
  // Takes the Host headers by value and appends the common preflight headers, so each call builds
  // its own list.
  auto with_host = [&](std::vector<std::pair<std::string, std::string>> hosts) {
    hosts.insert(hosts.end(), preflight.begin(), preflight.end());
    return hosts;
  };
  RecordingWriter ours = Serve("OPTIONS", "/api/things/1", with_host({{"Host", kHost}}));
  EXPECT_EQ(ours.Status(), 200);
  EXPECT_EQ(ours.headers().Get("Access-Control-Allow-Origin"), "zorv://localhost");

  RecordingWriter foreign = Serve("OPTIONS", "/api/things/1", with_host({{"Host", "evil.example:8882"}}));
  EXPECT_EQ(foreign.Status(), 403);
  EXPECT_FALSE(foreign.headers().Has("Access-Control-Allow-Origin"));

  RecordingWriter doubled = Serve("OPTIONS", "/api/things/1", with_host({{"Host", kHost}, {"Host", "evil.example"}}));
  EXPECT_EQ(doubled.Status(), 400);
  EXPECT_FALSE(doubled.headers().Has("Access-Control-Allow-Origin"));
}

// The server applies AdmitsHead before reading a body; it must refuse exactly
// what the middleware chain refuses.
TEST_F(RootRouterTest, HeadAdmissionAgreesWithTheChain) {
  RootRouterOptions options;
  options.port = kPort;
  options.api_token = "tok-123";
  SetUpRouter(logging::Level::kInfo, options.api_token);
  // SetUpRouter fills its own options object. Port and token must be the same in both, or the
  // rules and the chain would be compared under different settings.
  const auto rules = RootAccessRules(options);
  using Headers = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string method;
    std::string target;
    Headers headers;
  };
  const Headers bearer = {{"Host", kHost}, {"Authorization", "Bearer tok-123"}};
  // The test asks only that both sides agree, not what the verdict is. That lets it include odd
  // inputs, such as an Upgrade header without the Connection header that normally goes with it.
  const std::vector<Case> cases = {
      {"GET", "/health", {{"Host", kHost}}},
      {"GET", "/health", {{"Host", "evil.example"}}},
      {"GET", "/health", {{"Host", kHost}, {"Host", kHost}}},
      {"PUT", "/api/things/1", bearer},
      {"PUT", "/api/things/1", {{"Host", kHost}}},
      {"PUT", "/api/things/1", {{"Host", kHost}, {"Authorization", "Bearer nope"}}},
      {"PUT", "/api/things/1", {{"Host", kHost}, {"Authorization", "Bearer tok-123"}, {"Origin", "https://evil.example"}}},
      {"OPTIONS", "/api/things/1", {{"Host", kHost}, {"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "PUT"}}},
      {"OPTIONS", "/api/things/1", {{"Host", "evil.example"}, {"Origin", "zorv://localhost"}, {"Access-Control-Request-Method", "PUT"}}},
      {"GET", "/api/id?token=tok-123", {{"Host", kHost}, {"Upgrade", "websocket"}}},
      {"GET", "/api/id?token=tok-123", {{"Host", kHost}}},
  };
  for (const Case& c : cases) {
    httputil::Headers h;
    for (const auto& [name, value] : c.headers) h.Add(name, value);
    const httputil::Request head = MakeRequest(c.method, c.target, h);
    const RecordingWriter w = Serve(c.method, c.target, c.headers);
    // Only these three statuses come from the access checks. A preflight from a foreign origin,
    // for example, ends with 200 and no allow headers, so it counts as admitted.
    const bool refused = w.Status() == 400 || w.Status() == 401 || w.Status() == 403;
    EXPECT_EQ(rules->AdmitsHead(head), !refused) << c.method << " " << c.target << " " << w.Status();
  }
}

TEST(RedactedTargetTest, ReplacesEveryTokenValue) {
  // Names are compared after decoding and without regard to case, and spaces around them, written
  // as plus signs, are ignored; tokens and mytoken are other names and stay. When the equals sign
  // is itself escaped, as in token%3Dabc, the pair is rewritten as token=REDACTED, because
  // otherwise the value would remain as part of the name. A bare token gains a value as well.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/api/x", "/api/x"},
      {"/api/x?token=abc", "/api/x?token=REDACTED"},
      {"/api/x?a=1&token=abc&b=2&token=def", "/api/x?a=1&token=REDACTED&b=2&token=REDACTED"},
      {"/api/x?tokens=abc&mytoken=1", "/api/x?tokens=abc&mytoken=1"},
      {"/api/x?%74oken=abc", "/api/x?%74oken=REDACTED"},
      {"/api/x?token%3Dabc", "/api/x?token=REDACTED"},
      {"/api/x?token%3dabc&b=2", "/api/x?token=REDACTED&b=2"},
      {"/api/x?TOKEN=abc&Token=def", "/api/x?TOKEN=REDACTED&Token=REDACTED"},
      {"/api/x?%54oKeN%3D%3Dabc", "/api/x?token=REDACTED"},
      {"/api/x?token+=abc&+token=def", "/api/x?token+=REDACTED&+token=REDACTED"},
      {"/api/x?token", "/api/x?token=REDACTED"},
      {"/api/x?token=", "/api/x?token=REDACTED"},
  };
  for (const auto& [target, expected] : cases) EXPECT_EQ(RedactedTarget(target), expected) << target;
}

// The shell origin stands in the middle of the input and must still come out first and once; the
// origin given twice is kept once, so three entries become two.
TEST(AllowedOriginsTest, ShellOriginFirstWithoutDuplicates) {
  EXPECT_EQ(AllowedOrigins({"http://localhost:5173", "zorv://localhost", "http://localhost:5173"}),
            (std::vector<std::string>{"zorv://localhost", "http://localhost:5173"}));
}

}  // namespace
}  // namespace zorv::server
