// UI settings and the view state through the real backend.
#include <gtest/gtest.h>

#include "connection/settings_bucket.h"
#include "datastore/datastore.h"
#include "support/backend_database.h"
#include "support/backend_process.h"
#include "support/http_client.h"

namespace zorv::uisettings {
namespace {

using testsupport::BackendProcess;
using testsupport::HttpClient;

// No test here creates a connection with this id. Its settings and view state can still be written
// and read, so these routes depend on the form of the id, not on a connection record.
constexpr char kStoredConnection[] = "0b6f3a52-1c1e-4f5e-9a3b-2d4c5e6f7a8b";

// Returns null when the start fails, after recording the reason, so each test checks the pointer
// before asking for the port. Passing folders lets a test prepare the database first and then
// start the backend on it.
std::unique_ptr<BackendProcess> StartBackend(
    std::shared_ptr<testsupport::BackendFolders> folders = nullptr) {
  testsupport::BackendOptions options;
  options.folders = std::move(folders);
  auto backend = BackendProcess::Start(options);
  EXPECT_TRUE(backend.ok()) << backend.error().message();
  return backend.ok() ? std::move(backend).value() : nullptr;
}

// The default id serves most calls; a test passes another to reach the same route with a malformed
// one. For example, "/view-state" with "not-an-id" gives /api/connections/not-an-id/view-state.
std::string ConnectionPath(const std::string& rest, const std::string& id = kStoredConnection) {
  return "/api/connections/" + id + rest;
}

// One request with the exact status and body expected in return. The body is compared byte for
// byte, including the newline that ends JSON answers and error texts.
struct Call {
  std::string method;
  std::string path;
  std::string body;
  int status;
  std::string answer;
};

// Sends the calls in order to one backend, so a later entry sees what earlier ones stored, and
// moving an entry can change its expected answer. A request that gets no response ends the helper
// and skips the remaining calls, but the calling test continues.
void Check(const HttpClient& client, const std::vector<Call>& calls) {
  for (const auto& call : calls) {
    auto response = client.Request(call.method, call.path, call.body);
    ASSERT_TRUE(response.ok()) << call.path;
    EXPECT_EQ(response->status, call.status) << call.method << " " << call.path << " " << call.body;
    EXPECT_EQ(response->body, call.answer) << call.method << " " << call.path << " " << call.body;
    // Error answers must be plain text with sniffing turned off, because their bodies may repeat
    // parts of the input. Status 405 is exempt from both header checks.
    if (response->status >= 400 && response->status != 405) {
      EXPECT_EQ(response->Header("Content-Type"), "text/plain; charset=utf-8") << call.path;
      EXPECT_EQ(response->Header("X-Content-Type-Options"), "nosniff") << call.path;
    }
  }
}

TEST(UiSettingsBackendTest, GlobalSettingsDefaultsRoundTripsAndErrors) {
  auto backend = StartBackend();
  ASSERT_NE(backend, nullptr);
  HttpClient client(backend->port());
  const std::string base = "/api/ui-settings/global/";
  Check(client, {
                    {"GET", base + "theme", "", 200, "\"dark\"\n"},
                    {"GET", base + "autoFormat", "", 200, "\"true\"\n"},
                    {"GET", base + "windowOpenConnectionIn", "", 200, "\"ask\"\n"},
                    {"GET", base + "sidebarSize", "", 404, "key not found\n"},
                    {"PUT", base + "sidebarSize", R"({"key":"ignored","value":"312"})", 200, ""},
                    {"GET", base + "sidebarSize", "", 200, "\"312\"\n"},
                    {"PUT", base + "theme", R"({"value":""})", 200, ""},
                    {"GET", base + "theme", "", 200, "\"\"\n"},
                    {"PUT", base + "kvSidebarSize", "", 200, ""},
                    {"GET", base + "kvSidebarSize", "", 200, "\"\"\n"},
                    {"PUT", base + "selectedNavigation", R"({"Value":"a \"<b>\""})", 200, ""},
                    {"GET", base + "selectedNavigation", "", 200, "\"a \\\"\\u003cb\\u003e\\\"\"\n"},
                    {"GET", base + "foo", "", 500, "key is not valid\n"},
                    {"PUT", base + "foo", R"({"value":"x"})", 500, "key is not valid\n"},
                    {"PUT", base + "theme", R"({"value":5})", 400,
                     "cannot decode value: expected string, got number\n"},
                    {"GET", base + "theme", "", 200, "\"\"\n"},
                })
      ;
  // Sent outside Check because the wording of the syntax error is not fixed here; a 400 with some
  // text in the body is enough.
  auto bad = client.Request("PUT", base + "theme", "{nope");
  ASSERT_TRUE(bad.ok());
  EXPECT_EQ(bad->status, 400);
  EXPECT_FALSE(bad->body.empty());
}

TEST(UiSettingsBackendTest, ConnectionSettingsRoundTripsAndErrors) {
  auto backend = StartBackend();
  ASSERT_NE(backend, nullptr);
  HttpClient client(backend->port());
  const std::string key = ConnectionPath("/ui-settings/navigation.streams_expanded");
  // Setting streams_expanded leaves kvs_expanded at 404, so keys are stored independently. An
  // unknown key answers 500 while a malformed id answers 400; the calls with "not-an-id" use a
  // valid key, so the id alone can cause their error.
  Check(client, {
                    {"GET", key, "", 404, "key not found\n"},
                    {"PUT", key, R"({"value":"true"})", 200, ""},
                    {"GET", key, "", 200, "\"true\"\n"},
                    {"GET", ConnectionPath("/ui-settings/navigation.kvs_expanded"), "", 404,
                     "key not found\n"},
                    {"GET", ConnectionPath("/ui-settings/theme"), "", 500, "key is not valid\n"},
                    {"PUT", ConnectionPath("/ui-settings/theme"), R"({"value":"x"})", 500,
                     "key is not valid\n"},
                    {"PUT", key, R"(["x"])", 400,
                     "cannot decode setting: expected object, got array\n"},
                    {"GET", ConnectionPath("/ui-settings/navigation.kvs_expanded", "not-an-id"), "",
                     400, "connection id is not valid\n"},
                    {"PUT", ConnectionPath("/ui-settings/navigation.kvs_expanded", "not-an-id"),
                     R"({"value":"x"})", 400, "connection id is not valid\n"},
                });
}

TEST(UiSettingsBackendTest, ViewStateIsStoredNormalisedAndReadWithTheRouteId) {
  auto backend = StartBackend();
  ASSERT_NE(backend, nullptr);
  HttpClient client(backend->port());
  const std::string path = ConnectionPath("/view-state");
  // The body mixes what must be dropped or replaced with what must survive. seq is 2^64 - 1 and id
  // is -(2^53 + 1); neither fits a double exactly, so reading them as floating point would change
  // their digits.
  const std::string body =
      R"({"connection_id":"someone-else","ignored":true,"tab_slots":{"id":"root","focused":true,)"
      R"("tabs":[{"id":"t1","route":"streams","child_route_params_history":{},)"
      R"("params":{"b":"x","a":2.0,"seq":18446744073709551615,"id":-9007199254740993}}],)"
      R"("tab_history":{"entries":[{"tab_id":"t1","slot_id":"root","timestamp":1765706400123}],)"
      R"("current_index":0,"is_navigating":false}}})";
  // The route's id replaces "someone-else", "ignored" is gone and the params are sorted by key,
  // with 2.0 written as 2. The empty child_route_params_history is left out, while label and
  // active_child_route are added with empty values. The final newline belongs to the answer.
  const std::string stored = std::string(R"({"connection_id":")") + kStoredConnection +
                             R"(","tab_slots":{"id":"root","focused":true,"tabs":[{"id":"t1","route":"streams",)"
                             R"("label":"","params":{"a":2,"b":"x","id":-9007199254740993,"seq":18446744073709551615},)"
                             R"("active_child_route":{"route":"","route_instance_id":"","params":null}}],)"
                             R"("tab_history":{"entries":[{"tab_id":"t1","slot_id":"root","timestamp":1765706400123}],)"
                             R"("current_index":0,"is_navigating":false}}})"
                             "\n";
  // An empty body is an error here, unlike a settings PUT, where it stores an empty value. The
  // same stored text is expected before and after the two refused PUTs, so a failed write must not
  // touch the record.
  Check(client, {
                    {"GET", path, "", 404, "view state not found\n"},
                    {"PUT", path, body, 200, ""},
                    {"GET", path, "", 200, stored},
                    {"PUT", path, "", 400, "EOF\n"},
                    {"PUT", path, R"({"tab_slots":{"tabs":[{"id":1}]}})", 400,
                     "cannot decode tab_slots.tabs[0].id: expected string, got number\n"},
                    {"GET", path, "", 200, stored},
                    {"GET", ConnectionPath("/view-state", "not-an-id"), "", 400,
                     "connection id is not valid\n"},
                });
  // Check looks at headers on error answers alone, so the content type of a successful read is
  // tested separately.
  auto response = client.Get(path);
  ASSERT_TRUE(response.ok());
  EXPECT_EQ(response->Header("Content-Type"), "application/json");
}

// Damaged text must not lock the user out: the read answers 404, as for an absent state, and a PUT
// replaces the record.
TEST(UiSettingsBackendTest, UndecodableStoredViewStateAnswers404UntilReplaced) {
  auto folders = std::make_shared<testsupport::BackendFolders>();
  // The text is planted before the backend starts, and the same folders are then handed to
  // StartBackend so that it opens this database.
  const base::Status changed = testsupport::ChangeBackendDatabase(folders, [](datastore::Tx& tx) -> base::Status {
    auto bucket = connection::GetConnectionSettingsBucketForConnection(tx, kStoredConnection);
    if (!bucket.ok()) return bucket.error();
    return bucket->Put("view_state", "{broken");
  });
  ASSERT_TRUE(changed.ok()) << changed.error().message();
  auto backend = StartBackend(folders);
  ASSERT_NE(backend, nullptr);
  HttpClient client(backend->port());
  const std::string path = ConnectionPath("/view-state");
  auto broken = client.Get(path);
  ASSERT_TRUE(broken.ok());
  EXPECT_EQ(broken->status, 404);
  // The status is the same as for a missing view state, so the parse error in the body is what
  // tells the two apart.
  EXPECT_NE(broken->body.find("parse error"), std::string::npos) << broken->body;
  // The PUT succeeds although the old text cannot be decoded, so writing does not depend on
  // reading the previous record. The new slot comes back with "focused":false added and no tabs
  // key.
  Check(client, {
                    {"PUT", path, R"({"tab_slots":{"id":"fresh"}})", 200, ""},
                    {"GET", path, "", 200,
                     std::string(R"({"connection_id":")") + kStoredConnection +
                         R"(","tab_slots":{"id":"fresh","focused":false}})" + "\n"},
                });
}

}  // namespace
}  // namespace zorv::uisettings
