// Global settings and the cache clear route through the real backend.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "datastore/datastore.h"
#include "globalsettings/service.h"
#include "support/backend_database.h"
#include "support/backend_process.h"
#include "support/loopback_listener.h"
#include "support/http_client.h"

namespace zorv::globalsettings {
namespace {

using nlohmann::ordered_json;
using testsupport::BackendProcess;
using testsupport::HttpClient;

// A failed start is recorded as a test failure and comes back as nullptr, so each test asserts on
// the pointer before it asks for the port. Passing the same folders to two starts lets the second
// backend find what the first one stored.
std::unique_ptr<BackendProcess> StartBackend(std::shared_ptr<testsupport::BackendFolders> folders = nullptr) {
  testsupport::BackendOptions options;
  options.folders = std::move(folders);
  auto backend = BackendProcess::Start(options);
  EXPECT_TRUE(backend.ok()) << backend.error().message();
  return backend.ok() ? std::move(backend).value() : nullptr;
}

// Returns the body even when the status is not the expected one, so that the caller's own
// comparison still runs. Without a response there is no body to look at, and the empty string
// stands in after the recorded failure.
std::string Put(const HttpClient& client, const std::string& body, int expected_status = 200) {
  auto response = client.Request("PUT", "/api/global_settings", body, {{"Content-Type", "application/json"}});
  EXPECT_TRUE(response.ok());
  if (!response.ok()) return "";
  EXPECT_EQ(response->status, expected_status) << response->body;
  return response->body;
}

// Insists on 200 and a JSON content type, so it suits successful reads only; the tests for 400 and
// 405 call the client directly.
std::string Get(const HttpClient& client, const std::string& target = "/api/global_settings") {
  auto response = client.Get(target);
  EXPECT_TRUE(response.ok());
  if (!response.ok()) return "";
  EXPECT_EQ(response->status, 200) << response->body;
  EXPECT_EQ(response->Header("Content-Type"), "application/json");
  return response->body;
}

TEST(GlobalSettingsBackendTest, DefaultsRoundTripAndRestart) {
  // Held outside the inner block because both backends use these folders, and the stored record
  // must outlive the first process.
  auto folders = std::make_shared<testsupport::BackendFolders>();
  {
    auto backend = StartBackend(folders);
    ASSERT_NE(backend, nullptr);
    HttpClient client(backend->port());
    // Compared as bytes: the key order and the closing line feed belong to the answer as much as
    // the default shell does.
    EXPECT_EQ(Get(client), "{\"nsc\":{\"binary_path\":\"\"},\"windows_shell\":\"cmd\"}\n");

    EXPECT_EQ(Put(client, R"({"nsc":{"binary_path":"/opt/nsc & <bin>"},"windows_shell":"wsl"})"),
              "{\"nsc\":{\"binary_path\":\"/opt/nsc & <bin>\"},\"windows_shell\":\"wsl\"}\n");
    EXPECT_EQ(Get(client), "{\"nsc\":{\"binary_path\":\"/opt/nsc & <bin>\"},\"windows_shell\":\"wsl\"}\n");
    // The first process has to end cleanly before a second one opens the same folders.
    ASSERT_EQ(backend->Stop(), 0);
  }
  auto restarted = StartBackend(folders);
  ASSERT_NE(restarted, nullptr);
  HttpClient client(restarted->port());
  EXPECT_EQ(Get(client), "{\"nsc\":{\"binary_path\":\"/opt/nsc & <bin>\"},\"windows_shell\":\"wsl\"}\n");
}

TEST(GlobalSettingsBackendTest, EmptyShellAnswersCmdAndOtherTextsAreKept) {
  auto backend = StartBackend();
  ASSERT_NE(backend, nullptr);
  HttpClient client(backend->port());
  // The cases run against one backend, and each PUT replaces the whole record: the second body
  // leaves out "nsc" and gets an empty path, although the first case stored "/x". The third shows
  // that key case and text after the JSON value do not matter.
  const struct {
    const char* body;
    const char* answer;
  } cases[] = {
      {R"({"nsc":{"binary_path":"/x"},"windows_shell":""})", R"({"nsc":{"binary_path":"/x"},"windows_shell":"cmd"})"},
      {R"({"windows_shell":"fish"})", R"({"nsc":{"binary_path":""},"windows_shell":"fish"})"},
      {R"({"Windows_Shell":"powershell"} trailing)", R"({"nsc":{"binary_path":""},"windows_shell":"powershell"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Put(client, c.body), std::string(c.answer) + "\n") << c.body;
    EXPECT_EQ(Get(client), std::string(c.answer) + "\n");
  }
}

TEST(GlobalSettingsBackendTest, BadBodiesAnswer400PlainTextAndStoreNothing) {
  auto backend = StartBackend();
  ASSERT_NE(backend, nullptr);
  HttpClient client(backend->port());
  // "wsl" differs from the default "cmd", so the last check can tell an untouched record from one
  // that was reset.
  Put(client, R"({"windows_shell":"wsl"})");
  for (const char* body : {"", "{\"windows_shell\":", R"({"windows_shell":5})"}) {
    auto response = client.Request("PUT", "/api/global_settings", body);
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response->status, 400) << body;
    EXPECT_EQ(response->Header("Content-Type"), "text/plain; charset=utf-8");
    // Must stop the test here, since back() on an empty string is undefined.
    ASSERT_FALSE(response->body.empty());
    EXPECT_EQ(response->body.back(), '\n');
  }
  // Only the empty body has its exact text pinned; for the other two the status, content type and
  // line feed are enough.
  auto empty = client.Request("PUT", "/api/global_settings", "");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->body, "EOF\n");
  EXPECT_EQ(ordered_json::parse(Get(client))["windows_shell"], "wsl");
}

TEST(GlobalSettingsBackendTest, ShellInfoReportsTheProbingShell) {
  auto backend = StartBackend();
  ASSERT_NE(backend, nullptr);
  HttpClient client(backend->port());
  for (const char* shell : {"cmd", "powershell", "wsl"}) {
    // The raw string ends inside the value, and the last literal closes it: "cmd" gives
    // {"windows_shell":"cmd"}. The answer below stays the same for every stored shell.
    Put(client, std::string(R"({"windows_shell":")") + shell + "\"}");
    EXPECT_EQ(Get(client, "/api/global_settings/shell_info"), "\"/bin/sh\"\n");
  }
}

TEST(GlobalSettingsBackendTest, UndecodableRecordStopsTheStartUp) {
  auto folders = std::make_shared<testsupport::BackendFolders>();
  // Plants the record straight in the database before any backend has run on these folders, since
  // the API would not store such bytes.
  const base::Status changed =
      testsupport::ChangeBackendDatabase(folders, [](datastore::Tx& tx) -> base::Status {
        auto bucket = tx.CreateBucketIfNotExists(kBucketName);
        if (!bucket.ok()) return bucket.error();
        // MessagePack assigns no format to the byte 0xc1, so decoding fails at the first byte.
        return bucket->Put(kRecordKey, "\xc1");
      });
  ASSERT_TRUE(changed.ok()) << changed.error().message();
  auto unused_port = testsupport::LoopbackListener::Open();  // held: the backend never serves
  ASSERT_TRUE(unused_port.ok()) << unused_port.error().message();
  const auto run = testsupport::RunBackend(
      testsupport::StandardBackendArgs(*folders, (*unused_port)->port()), {}, folders->home_dir());
  EXPECT_EQ(run.exit_code, 1);
  // Read after the process has ended. Both messages are looked for: the one from the service and
  // the one from the start-up step around it.
  const std::string log = folders->AppLog();
  EXPECT_NE(log.find("Failed to initialize global settings service"), std::string::npos) << log;
  EXPECT_NE(log.find("Failed to start global settings"), std::string::npos) << log;
}

// The connection ID is optional: with or without it the answer is 204 and an empty body.
TEST(CacheClearBackendTest, AnswersNoContentWithAndWithoutConnectionId) {
  auto backend = StartBackend();
  ASSERT_NE(backend, nullptr);
  HttpClient client(backend->port());
  for (const char* target : {"/api/cache/clear?connectionID=2f1c0e4a-7d7b-4c3e-9a51-0d6a3e8b1f20",
                             "/api/cache/clear"}) {
    auto response = client.Request("PUT", target);
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response->status, 204) << target;
    EXPECT_EQ(response->body, "");
  }
  // 405 rather than 404 shows that the path is known and only the method is refused.
  auto wrong_method = client.Get("/api/cache/clear");
  ASSERT_TRUE(wrong_method.ok());
  EXPECT_EQ(wrong_method->status, 405);
}

}  // namespace
}  // namespace zorv::globalsettings
