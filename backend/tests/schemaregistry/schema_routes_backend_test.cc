// The schema-registry routes through the real backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/backend_process.h"
#include "support/http_client.h"

namespace zorv::schemaregistry {
namespace {

using nlohmann::json;
using testsupport::BackendProcess;
using testsupport::HttpClient;

// No test here creates a connection with this id, so the routes must answer without one.
constexpr char kSchemas[] = "/api/connections/0b6f3a52-1c1e-4f5e-9a3b-2d4c5e6f7a8b/schema_registry/schemas";

// One backend process serves the whole suite. Sharing it works because the tests only search, read
// and validate, so none depends on what another left behind.
class SchemaRoutesBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = BackendProcess::Start();
    ASSERT_TRUE(started.ok()) << started.error().message();
    // Ownership passes to the raw static pointer, and TearDownTestSuite deletes it. If the start
    // failed, the pointer is still null and that delete does nothing.
    backend_ = std::move(started).value().release();
  }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }

  // Gtest's ASSERT macros need a void function, so a failed request is recorded with EXPECT and an
  // empty response is returned. The caller's own status checks then fail as well.
  testsupport::HttpResponse Call(const std::string& method, const std::string& rest, const std::string& body = "") {
    auto response = HttpClient(backend_->port()).Request(method, kSchemas + rest, body);
    EXPECT_TRUE(response.ok()) << rest;
    return response.ok() ? *response : testsupport::HttpResponse{};
  }

  static BackendProcess* backend_;
};

BackendProcess* SchemaRoutesBackendTest::backend_ = nullptr;

TEST_F(SchemaRoutesBackendTest, SearchesAndGetsSchemasByName) {
  auto all = Call("GET", "");
  ASSERT_EQ(all.status, 200);
  json names = json::parse(all.body)["schemas"];
  ASSERT_GT(names.size(), 50u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

  json responses = json::parse(Call("GET", "?search=stream_.*_response").body)["schemas"];
  ASSERT_FALSE(responses.empty());
  for (const auto& name : responses) EXPECT_NE(name.get<std::string>().find("stream_"), std::string::npos);
  // A search without matches answers null and not an empty array, so clients have to accept both
  // shapes.
  EXPECT_TRUE(json::parse(Call("GET", "?search=nothing-is-named-so").body)["schemas"].is_null());
  auto bad = Call("GET", "?search=(");
  EXPECT_EQ(bad.status, 500);
  EXPECT_EQ(json::parse(bad.body)["type"], "TECHNICAL_ERROR");

  auto one = Call("GET", "/io.nats.jetstream.api.v1.stream_configuration");
  ASSERT_EQ(one.status, 200) << one.body;
  EXPECT_EQ(one.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(json::parse(one.body)["$schema"], "http://json-schema.org/draft-07/schema#");
}

TEST_F(SchemaRoutesBackendTest, NamesOutsideTheEmbeddedSetAreNotFound) {
  // %2F and %2E are an encoded slash and dot, so these names try to step out of the schema folder
  // both plainly and encoded. The search for "root:" below would notice the contents of a passwd
  // file in an answer.
  const std::vector<std::string> names = {
      "/io.nats.jetstream.api.v1.no_such_thing",
      "/not.nats.name",
      "/..%2F..%2F..%2Fetc%2Fpasswd",
      "/io.nats.%2E%2E%2Fschemas",
      "/..",
  };
  for (const auto& name : names) {
    auto answer = Call("GET", name);
    EXPECT_EQ(answer.status, 404) << name << ": " << answer.body;
    EXPECT_EQ(answer.body.find("root:"), std::string::npos) << name;
  }
}

TEST_F(SchemaRoutesBackendTest, ValidatesDocumentsWithPointerPaths) {
  const std::string stream_config = "/io.nats.jetstream.api.v1.stream_configuration/validate";
  // The json library makes an object of a braced list whose elements are all pairs starting with a
  // string, and an array of other lists. The outer braces thus give an object, and {"orders.>"} an
  // array of one string.
  const json valid = {{"name", "ORDERS"}, {"subjects", {"orders.>"}}, {"retention", "limits"},
                      {"max_consumers", -1}, {"max_msgs", -1}, {"max_bytes", -1}, {"max_age", 0},
                      {"storage", "file"}, {"num_replicas", 1}};
  struct Case {
    std::string name;
    std::string body;
    bool valid;
    std::string error_prefix;  // of one of the errors
  };
  json huge = valid;
  huge["first_seq"] = 18446744073709551615ull;  // above INT64_MAX, at the schema's maximum
  json wrong = valid;
  wrong["num_replicas"] = "three";
  const std::vector<Case> cases = {
      {stream_config, valid.dump(), true, ""},
      {stream_config, huge.dump(), true, ""},
      {stream_config, wrong.dump(), false, "/num_replicas: "},
      {stream_config, "hello", false, "could not marshal data: "},
      {"/io.nats.unknown/validate", "{}", false, "unknown schema: "},
  };
  for (const Case& c : cases) {
    auto answer = Call("PUT", c.name, c.body);
    // The status is 200 even for a body that is not JSON or a schema that does not exist: the
    // verdict is in the answer's valid field, not in the HTTP status.
    ASSERT_EQ(answer.status, 200) << c.body;
    json result = json::parse(answer.body);
    EXPECT_EQ(result["valid"], c.valid) << c.body << ": " << answer.body;
    if (c.valid) {
      // A valid document's answer leaves the errors key out entirely, rather than sending an empty
      // list.
      EXPECT_FALSE(result.contains("errors")) << answer.body;
    } else {
      // Reading a missing key of a non-const json inserts null, which counts as empty, so an
      // answer without errors stops here before the search below.
      ASSERT_FALSE(result["errors"].empty()) << answer.body;
      EXPECT_TRUE(std::any_of(result["errors"].begin(), result["errors"].end(),
                              [&](const json& e) { return e.get<std::string>().rfind(c.error_prefix, 0) == 0; }))
          << answer.body;
    }
  }
}

}  // namespace
}  // namespace zorv::schemaregistry
