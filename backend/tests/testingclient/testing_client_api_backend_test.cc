// The testing-client routes through the real backend: statuses, bodies and
// what they change on disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <latch>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/backend_process.h"
#include "support/http_client.h"
#include "support/temp_dir.h"
#include "testingclient/api_inputs.h"

namespace zorv::testingclient {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::HttpResponse;
using testsupport::ReadFileText;
using testsupport::WriteFileText;

// Well formed but not stored, so it passes the checks on the id's form and reaches the lookup.
const std::string kUnknownId = "6f1c1c1e-0000-4000-8000-000000000000";

// Each test runs against a backend process of its own, with two sibling folders: one to register
// as a collection, and one beside it that requests must not read from or write to.
class TestingClientApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = testsupport::BackendProcess::Start();
    ASSERT_TRUE(backend.ok()) << backend.error().message();
    backend_ = std::move(*backend);
    client_ = std::make_unique<testsupport::HttpClient>(backend_->port());
    fs::create_directories(collection_);
    fs::create_directories(outside_);
  }

  // Returns whatever the backend answered, refusals included, and leaves the status to the caller.
  // When the request itself fails, the test is marked failed and gets a default response, so
  // callers never dereference an empty result.
  HttpResponse Call(const std::string& method, const std::string& target, const std::string& body = "") {
    auto response = client_->Request(method, target, body);
    EXPECT_TRUE(response.ok()) << target;
    return response.ok() ? *response : HttpResponse{};
  }

  // Registers the existing folder under the name Orders, which later checks look for, and returns
  // the new id. A wrong status marks the test as failed without stopping it.
  std::string CreateCollection() {
    HttpResponse created =
        Call("POST", kBase + "/collections", json{{"name", "Orders"}, {"abs_dir", collection_}}.dump());
    EXPECT_EQ(created.status, 200) << created.body;
    return json::parse(created.body, nullptr, false).value("id", "");
  }

  // Checks that the answer is a 500 of type TECHNICAL_ERROR and returns its error text for a
  // closer check. Called for its own sake, with the result dropped, it still verifies that the
  // request was refused.
  static std::string TechnicalError(const HttpResponse& response) {
    EXPECT_EQ(response.status, 500) << response.body;
    auto body = json::parse(response.body, nullptr, false);
    EXPECT_EQ(body.value("type", ""), "TECHNICAL_ERROR") << response.body;
    return body.value("error", "");
  }

  // Percent-encodes every byte outside the unreserved URL characters, so "/" becomes %2F and ":"
  // becomes %3A. The loop reads unsigned bytes because std::isalnum is undefined for negative
  // values and %02X must see a value of at most 255.
  static std::string Encode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
        out += static_cast<char>(c);
      } else {
        // Room for "%", two hex digits and the terminating zero.
        char buffer[4];
        std::snprintf(buffer, sizeof(buffer), "%%%02X", c);
        out += buffer;
      }
    }
    return out;
  }

  // The two paths are built from root_, so it must be declared before them. Being declared first,
  // it is also destroyed last, after the backend process that works in these folders.
  testsupport::TempDir root_;
  const std::string collection_ = root_.Join("orders");
  const std::string outside_ = root_.Join("outside");
  std::unique_ptr<testsupport::BackendProcess> backend_;
  std::unique_ptr<testsupport::HttpClient> client_;
};

TEST_F(TestingClientApiTest, Settings) {
  // Before anything is saved, the setting reads as an empty id rather than as an error.
  EXPECT_EQ(Call("GET", kBase + "/settings").body, "{\"selected_collection_id\":\"\"}\n");
  // The id is stored without checking that such a collection exists, and the unknown field is
  // dropped from the answer.
  HttpResponse put = Call("PUT", kBase + "/settings", R"({"selected_collection_id":"not-stored","other":1})");
  EXPECT_EQ(put.status, 200);
  EXPECT_EQ(put.body, "{\"selected_collection_id\":\"not-stored\"}\n");
  EXPECT_EQ(Call("GET", kBase + "/settings").body, "{\"selected_collection_id\":\"not-stored\"}\n");
  // Broken JSON and an id of 300 characters get the same answer, so the text does not tell a
  // client which of the two it was.
  for (const std::string& body : {std::string("{"), json{{"selected_collection_id", std::string(300, 'x')}}.dump()}) {
    HttpResponse bad = Call("PUT", kBase + "/settings", body);
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, "invalid request body\n");
  }
  // The body is read as every body is: its first JSON value.
  HttpResponse trailing = Call("PUT", kBase + "/settings", R"({"selected_collection_id":"first"} trailing)");
  EXPECT_EQ(trailing.status, 200) << trailing.body;
  EXPECT_EQ(trailing.body, "{\"selected_collection_id\":\"first\"}\n");
}

// A run request is decoded as every body is: a value of the wrong type is
// answered 400 with the decoder's text, before anything is looked up.
TEST_F(TestingClientApiTest, RunRequestsOfTheWrongShapeAnswer400WithTheDecodersText) {
  // No such collection is stored, so a route that looked it up first would answer something other
  // than these 400s.
  const std::string target = kBase + "/collections/" + kUnknownId + "/run_saved_manifest";
  struct Case {
    json body;
    const char* answer;
  };
  // The number in the UUID errors is the length of the text sent: "not-a-uuid" has 10 characters.
  // An empty id counts as given and fails with length 0.
  const Case cases[] = {
      {json::array(), "cannot decode RunSpecRequest: expected object, got array\n"},
      {{{"relative_path", 5}}, "cannot decode relative_path: expected string, got number\n"},
      {{{"connection_id", 5}, {"relative_path", "a.yaml"}},
       "cannot decode connection_id: expected string, got number\n"},
      {{{"connection_id", "not-a-uuid"}, {"relative_path", "a.yaml"}}, "invalid UUID length: 10\n"},
      {{{"connection_id", ""}, {"relative_path", "a.yaml"}}, "invalid UUID length: 0\n"},
  };
  for (const Case& c : cases) {
    HttpResponse answer = Call("PUT", target, c.body.dump());
    EXPECT_EQ(answer.status, 400) << c.body.dump();
    EXPECT_EQ(answer.body, c.answer) << c.body.dump();
  }
}

TEST_F(TestingClientApiTest, CollectionLifecycle) {
  // With nothing stored, the list is an empty array, not null. This has to run before the first
  // collection is created.
  EXPECT_EQ(Call("GET", kBase + "/collections").body, "[]\n");

  struct BadCreate {
    std::string body;
    int status;
    std::string answer;
  };
  // The long values are one byte over their limits: 257 for a name, and 4097 for a folder once the
  // leading slash is counted. None of these requests may store anything, since the list is later
  // expected to hold a single collection.
  const BadCreate bad_creates[] = {
      {R"({"abs_dir":"/x"})", 400, "missing required field: name\n"},
      {R"({"name":"x"})", 400, "missing required field: abs_dir\n"},
      {json{{"name", std::string(257, 'n')}, {"abs_dir", "/x"}}.dump(), 400, "name is longer than 256 bytes\n"},
      {json{{"name", "x"}, {"abs_dir", "/" + std::string(4096, 'd')}}.dump(), 400,
       "abs_dir is longer than 4096 bytes\n"},
  };
  for (const BadCreate& c : bad_creates) {
    HttpResponse response = Call("POST", kBase + "/collections", c.body);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.answer);
  }
  // Both routes that take a folder answer a body that is not JSON in plain text, without the JSON
  // error object other failures use.
  for (const std::string& route : {"/collections", "/collections/import"}) {
    HttpResponse not_json = Call("POST", kBase + route, "{oops");
    EXPECT_EQ(not_json.status, 400) << route;
    EXPECT_EQ(not_json.Header("Content-Type"), "text/plain; charset=utf-8");
  }

  const std::string id = CreateCollection();
  // 36 characters is the hyphenated form of a UUID. The check is fatal because the routes below
  // are built from this id.
  ASSERT_EQ(id.size(), 36u);
  EXPECT_TRUE(fs::exists(collection_ + "/collection.zorv.yaml"));
  // Uniqueness goes by folder, not by name: another name for the same folder is a conflict, and so
  // is importing it.
  HttpResponse duplicate =
      Call("POST", kBase + "/collections", json{{"name", "Again"}, {"abs_dir", collection_}}.dump());
  EXPECT_EQ(duplicate.status, 409);
  EXPECT_EQ(duplicate.body, "collection already exists with the same directory\n");
  HttpResponse duplicate_import = Call("POST", kBase + "/collections/import", json{{"abs_dir", collection_}}.dump());
  EXPECT_EQ(duplicate_import.status, 409);
  EXPECT_EQ(Call("POST", kBase + "/collections/import", "{}").body, "missing required field: abs_dir\n");
  // An import needs a configuration file already in the folder, and outside_ has none. Creating a
  // collection, in contrast, writes that file itself.
  EXPECT_THAT(TechnicalError(Call("POST", kBase + "/collections/import", json{{"abs_dir", outside_}}.dump())),
              StartsWith("could not import collection: failed to read or parse collection config at "));

  // storage_info carries the id the collection was stored under, while config_file shows the
  // parsed content of the file in the folder, with its own error field.
  auto list = json::parse(Call("GET", kBase + "/collections").body);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["storage_info"]["id"], id);
  EXPECT_EQ(list[0]["config_file"]["metadata"]["name"], "Orders");
  EXPECT_TRUE(list[0]["config_file_error"].is_null());

  // The whole object is compared, so the second check also proves that name and collection_id are
  // left out, not sent empty, when the folder holds no collection.
  auto check = json::parse(Call("GET", kBase + "/check_path?path=" + Encode(collection_)).body);
  EXPECT_EQ(check, json({{"exists", true}, {"name", "Orders"}, {"collection_id", id}, {"already_in_db", true}}));
  auto check_outside = json::parse(Call("GET", kBase + "/check_path?path=" + Encode(outside_)).body);
  EXPECT_EQ(check_outside, json({{"exists", false}, {"already_in_db", false}}));
  EXPECT_EQ(Call("GET", kBase + "/check_path").body, "missing required query parameter: path\n");

  // The collection in its other UUID forms.
  std::string braces = "{" + id + "}";
  EXPECT_EQ(Call("GET", kBase + "/collections/" + Encode(braces)).status, 200);
  // A malformed id is a 404 on this GET route, while PATCH calls it invalid and DELETE answers
  // 400. A well-formed unknown id is a technical error for GET.
  HttpResponse not_uuid = Call("GET", kBase + "/collections/nope");
  EXPECT_EQ(not_uuid.status, 404);
  EXPECT_EQ(not_uuid.body, "missing collectionID\n");
  EXPECT_EQ(TechnicalError(Call("GET", kBase + "/collections/" + kUnknownId)),
            "collection with id " + kUnknownId + " not found");

  EXPECT_EQ(Call("PATCH", kBase + "/collections/nope", R"({"name":"x"})").body, "invalid collectionID\n");
  EXPECT_EQ(Call("PATCH", kBase + "/collections/" + id, R"({"name":""})").body, "missing required field: name\n");
  EXPECT_EQ(Call("PATCH", kBase + "/collections/" + id, "[").status, 400);
  // With updateYamlFile set, the rename also reaches the configuration file in the folder, which
  // the next check reads from disk.
  EXPECT_EQ(Call("PATCH", kBase + "/collections/" + id, R"({"name":"Renamed","updateYamlFile":true})").status, 204);
  EXPECT_THAT(ReadFileText(collection_ + "/collection.zorv.yaml"), HasSubstr("name: Renamed"));
  EXPECT_THAT(TechnicalError(Call("PATCH", kBase + "/collections/" + kUnknownId, R"({"name":"x"})")),
              StartsWith("could not rename collection: failed to get collection from storage: "));

  EXPECT_EQ(Call("DELETE", kBase + "/collections/nope").status, 400);
  // Deleting an id that is not stored succeeds, so a repeated delete does no harm.
  EXPECT_EQ(Call("DELETE", kBase + "/collections/" + kUnknownId).status, 204);
  EXPECT_EQ(Call("DELETE", kBase + "/collections/" + id).status, 204);
  EXPECT_EQ(Call("GET", kBase + "/collections").body, "[]\n");
  // Deleting only forgets the collection: the files in its folder stay.
  EXPECT_TRUE(fs::exists(collection_ + "/collection.zorv.yaml"));

  // The folder can be registered again although the old configuration file is still in it, because
  // the conflict check looks at stored collections, and that record is gone.
  CreateCollection();
  EXPECT_EQ(Call("PUT", kBase + "/delete_all_collections").status, 204);
  EXPECT_EQ(Call("GET", kBase + "/collections").body, "[]\n");
}

TEST_F(TestingClientApiTest, FilesAndManifests) {
  const std::string id = CreateCollection();
  const std::string collection_route = kBase + "/collections/" + id;
  // The link is in place before any listing, so the folder check further down covers it as well.
  WriteFileText(outside_ + "/secret.yaml", "secret");
  fs::create_symlink(outside_, collection_ + "/link-out");

  // Create, read and validate a manifest.
  EXPECT_EQ(
      Call("PUT", collection_route + "/create_manifest", R"({"kind":"Publish","relative_path":"m/p.yaml"})").status,
      201);
  // Creating never overwrites: the second request for the same path fails. The first one also made
  // the folder m, which did not exist.
  EXPECT_THAT(TechnicalError(Call("PUT", collection_route + "/create_manifest",
                                  R"({"kind":"Publish","relative_path":"m/p.yaml"})")),
              StartsWith("failed to create manifest: failed to save manifest: "));
  EXPECT_EQ(Call("PUT", collection_route + "/create_manifest", "nope").status, 400);
  EXPECT_THAT(TechnicalError(Call("PUT", kBase + "/collections/x/create_manifest", "{}")),
              StartsWith("invalid collection ID: "));

  auto read = json::parse(Call("GET", collection_route + "/read_manifest?relativePath=m/p.yaml").body);
  EXPECT_TRUE(read["is_yaml_parsable"]);
  EXPECT_FALSE(read["is_manifest_parsable"]);  // the empty manifest fails the schema
  // What is judged is the manifest in the body; the collection holds no x.yaml.
  auto valid =
      json::parse(Call("PUT", collection_route + "/validate_manifest?relativePath=x.yaml", kValidPublish).body);
  EXPECT_TRUE(valid["is_manifest_parsable"]) << valid.dump();

  // Save manifest: a clean one is rewritten with the schema line.
  auto saved = json::parse(Call("PUT", collection_route + "/save_manifest?relativePath=m/p.yaml", kValidPublish).body);
  EXPECT_THAT(
      saved["saved_manifest"].get<std::string>(),
      StartsWith("# yaml-language-server: $schema=../../schema/testingclient_manifest.json\n\nkind: Publish\n"));
  // The answer returns the text exactly as it was written, so a client can go on editing from it
  // without another read.
  EXPECT_EQ(ReadFileText(collection_ + "/m/p.yaml"), saved["saved_manifest"]);
  // YAML that parses but breaks the schema is still saved, byte for byte and without the schema
  // line, so unfinished work is kept. YAML that does not parse is refused and leaves no file.
  const std::string schema_broken = "kind: Publish\nversion: x\n";
  Call("PUT", collection_route + "/save_manifest?relativePath=m/q.yaml", schema_broken);
  EXPECT_EQ(ReadFileText(collection_ + "/m/q.yaml"), schema_broken);
  EXPECT_THAT(TechnicalError(Call("PUT", collection_route + "/save_manifest?relativePath=m/r.yaml", "a: [")),
              StartsWith("invalid YAML: "));
  EXPECT_FALSE(fs::exists(collection_ + "/m/r.yaml"));

  // Read file: the bytes as an attachment that no client may sniff.
  WriteFileText(collection_ + "/page.html", "<html><script>alert(1)</script></html>");
  HttpResponse file = Call("GET", collection_route + "/read_file?relativePath=page.html");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "<html><script>alert(1)</script></html>");
  EXPECT_EQ(file.Header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(file.Header("X-Content-Type-Options"), "nosniff");
  EXPECT_THAT(file.Header("Content-Disposition"), StartsWith("attachment; filename=\"page.html\""));

  // A pipe is refused instead of blocking the request forever.
  ASSERT_EQ(mkfifo((collection_ + "/pipe").c_str(), 0600), 0);
  EXPECT_THAT(TechnicalError(Call("GET", collection_route + "/read_file?relativePath=pipe")),
              HasSubstr("is not a regular file"));

  // Save file: the modification time guards against lost updates.
  auto inspected = json::parse(Call("GET", collection_route + "/inspect_file?relativePath=page.html").body);
  // The time goes back exactly as the backend wrote it, encoded because it is placed in a query
  // string.
  const std::string mod_time = inspected["file"]["mod_time"];
  auto saved_file =
      Call("PUT", collection_route + "/save_file?relativePath=page.html&modTime=" + Encode(mod_time), "new");
  EXPECT_EQ(saved_file.status, 200) << saved_file.body;
  EXPECT_EQ(ReadFileText(collection_ + "/page.html"), "new");
  // The file was just saved, so a time from 2000 is older than its modification and the save is
  // refused. With forceOverride the same stale time is accepted.
  EXPECT_THAT(
      TechnicalError(
          Call("PUT", collection_route + "/save_file?relativePath=page.html&modTime=" + Encode("2000-01-01T00:00:00Z"),
               "older")),
      StartsWith("file \"page.html\" has been modified since "));
  EXPECT_EQ(Call("PUT",
                 collection_route +
                     "/save_file?relativePath=page.html&forceOverride=true&modTime=" + Encode("2000-01-01T00:00:00Z"),
                 "forced")
                .status,
            200);
  EXPECT_EQ(ReadFileText(collection_ + "/page.html"), "forced");
  EXPECT_EQ(TechnicalError(Call("PUT", collection_route + "/save_file?relativePath=page.html", "x")),
            "modTime is required");
  EXPECT_EQ(TechnicalError(Call("PUT", collection_route + "/save_file?relativePath=page.html&modTime=yesterday", "x")),
            "invalid modTime format");
  // This route replaces existing files only. The helper checks the refusal, and the next line that
  // no file was made.
  TechnicalError(Call("PUT", collection_route + "/save_file?relativePath=none.txt&modTime=" + Encode(mod_time), "x"));
  EXPECT_FALSE(fs::exists(collection_ + "/none.txt"));

  // Listing and inspection.
  auto contents = json::parse(Call("GET", collection_route + "/contents").body);
  // A link is listed as a file, never entered.
  ASSERT_EQ(contents["folders"].size(), 1u);
  EXPECT_EQ(contents["folders"][0]["relative_path"], "m");
  // Asking for the contents of a file is not an error: it answers an empty object.
  EXPECT_EQ(Call("GET", collection_route + "/contents?relativePath=page.html").body, "{}\n");
  // The named file does exist outside, so this text shows that the form of the path is judged, not
  // whether something is there.
  EXPECT_EQ(TechnicalError(Call("GET", collection_route + "/inspect_file?relativePath=../outside/secret.yaml")),
            "invalid relative path format");
  EXPECT_EQ(TechnicalError(Call("GET", collection_route + "/inspect_file?relativePath=missing.yaml")),
            "requested path not found within the collection: missing.yaml");
  EXPECT_EQ(TechnicalError(Call("GET", collection_route + "/inspect_file")), "relative path cannot be empty");

  // Common checks.
  EXPECT_EQ(TechnicalError(Call("GET", kBase + "/collections/nope/read_file?relativePath=a")),
            "invalid collection ID format");
  EXPECT_EQ(TechnicalError(Call("GET", collection_route + "/read_file")), "relative path is required");
  EXPECT_EQ(TechnicalError(Call("GET", kBase + "/collections/" + kUnknownId + "/read_manifest?relativePath=a")),
            "collection with id " + kUnknownId + " not found");
}

// Manifests sent or saved that would cost out of proportion to read: each
// answer comes at once with the limit it broke, and pipes are never opened.
TEST_F(TestingClientApiTest, CostlyAndNonRegularManifestsAreRefused) {
  const std::string id = CreateCollection();
  const std::string collection_route = kBase + "/collections/" + id;
  // Two million entries of 6 bytes make about 12 MB, which is under the size limit, so it is the
  // limit on nodes that must stop this document.
  std::string list = "kind: Publish\nmetadata:\n  tags:\n";
  for (int i = 0; i < 2'000'000; ++i) list += "  - a\n";
  // The bulk is a single comment, which adds no nodes, so only the size limit can apply. 21 MiB is
  // 22020096 bytes, and the 16 bytes around the filler give the 22020112 in the error.
  const std::string oversized = "kind: Publish\n#" + std::string(21 * 1024 * 1024, 'x') + "\n";
  struct Case {
    std::string name;
    std::string body;
    const char* error;
  };
  const Case cases[] = {
      {"two million entries", list, "invalid YAML: yaml: line 49997: document holds more than 50000 nodes"},
      {"21 MiB", oversized, "invalid YAML: yaml: document of 22020112 bytes is larger than the limit of 20971520 bytes"},
  };
  for (const Case& c : cases) {
    // Validating and reading report the broken limit inside a normal answer, as yaml_parse_error;
    // saving fails as a technical error with the same text.
    auto validated = json::parse(Call("PUT", collection_route + "/validate_manifest?relativePath=x.yaml", c.body).body);
    EXPECT_EQ(validated.value("yaml_parse_error", ""), c.error) << c.name;
    EXPECT_EQ(TechnicalError(Call("PUT", collection_route + "/save_manifest?relativePath=saved.yaml", c.body)),
              c.error)
        << c.name;
    EXPECT_FALSE(fs::exists(collection_ + "/saved.yaml")) << c.name;
    // Written straight to disk, since a save would refuse it, so that the read route meets a
    // document over the limit.
    WriteFileText(collection_ + "/big.yaml", c.body);
    auto read = json::parse(Call("GET", collection_route + "/read_manifest?relativePath=big.yaml").body);
    EXPECT_EQ(read.value("yaml_parse_error", ""), c.error) << c.name;
  }

  ASSERT_EQ(mkfifo((collection_ + "/pipe.yaml").c_str(), 0600), 0);
  EXPECT_EQ(TechnicalError(Call("GET", collection_route + "/read_manifest?relativePath=pipe.yaml")),
            "path \"pipe.yaml\" is not a regular file");
  // Inspecting a pipe is answered rather than refused, but marks it as not editable.
  auto inspected = json::parse(Call("GET", collection_route + "/inspect_file?relativePath=pipe.yaml").body);
  EXPECT_EQ(inspected["file"]["is_editable_in_editor"], false);
  // The exact count also shows that the refused saves left nothing behind in the collection.
  auto contents = json::parse(Call("GET", collection_route + "/contents").body);
  // big.yaml, pipe.yaml, .gitignore and collection.zorv.yaml
  EXPECT_EQ(contents["files"].size(), 4u) << contents.dump();
}

// What a save may replace: a regular file inside the collection, also
// reached through a link that stays inside (the link then stays and its
// file gets the content). A folder, a named pipe, a link that leads out,
// live or dangling, are refused by every save and stay as they were;
// nothing outside the collection is written.
TEST_F(TestingClientApiTest, SavesReplaceOnlyARegularFileInsideTheCollection) {
  const std::string id = CreateCollection();
  const std::string collection_route = kBase + "/collections/" + id;
  const std::string in = collection_ + "/";
  WriteFileText(outside_ + "/secret.yaml", "secret");
  WriteFileText(in + "regular.yaml", "old");
  ASSERT_EQ(mkfifo((in + "pipe.yaml").c_str(), 0600), 0);
  fs::create_directories(in + "folder.yaml");
  // The live link has a file at its end that a save could overwrite. The dangling one names a file
  // that does not exist, which a save following the link would create outside.
  fs::create_symlink(outside_ + "/secret.yaml", in + "live-out.yaml");
  fs::create_symlink(outside_ + "/missing.yaml", in + "dangling-out.yaml");
  WriteFileText(in + "inside.yaml", "old");
  // The target is relative, so it resolves beside the link and stays inside the collection.
  fs::create_symlink("inside.yaml", in + "link-in.yaml");

  const std::string saved = "200";
  const std::string exists = " already exists";
  const std::string leads_out = "passes through a link that leads outside the collection folder";
  // One entry of the collection, the type it must still have after each save, and the answer
  // expected from each of the three saving routes.
  struct Case {
    std::string name;
    fs::file_type type;
    // What each save answers: its status when it succeeds, else a part of
    // its error text.
    std::string save_file;
    std::string save_manifest;
    std::string create_manifest;
  };
  // Creating refuses any taken name, even where the other saves succeed. For the live link, the
  // check on where it leads comes first, so all three routes give that reason. The dangling link
  // has no target to open, and each save reports it differently.
  const Case cases[] = {
      {"regular.yaml", fs::file_type::regular, saved, saved, exists},
      {"pipe.yaml", fs::file_type::fifo, "path \"pipe.yaml\" is not a regular file",
       "/pipe.yaml\" is not a regular file", exists},
      {"folder.yaml", fs::file_type::directory, "path \"folder.yaml\" is a directory", "/folder.yaml\" is a directory",
       exists},
      {"live-out.yaml", fs::file_type::symlink, leads_out, leads_out, leads_out},
      {"dangling-out.yaml", fs::file_type::symlink, "dangling-out.yaml: No such file or directory",
       "/dangling-out.yaml\" is a link, not a regular file", exists},
      {"link-in.yaml", fs::file_type::symlink, saved, saved, exists},
  };
  // Forces the save past the modification-time check, so that only the kind of target can decide
  // the answer.
  const std::string no_conflict = "&forceOverride=true&modTime=" + Encode("2000-01-01T00:00:00Z");
  // Turns an answer into one text to match: "200" for a success, otherwise the error text, which
  // also checks that the refusal is a 500 with the technical type.
  auto outcome = [&](const HttpResponse& answer) {
    if (answer.status == 200) return std::to_string(answer.status);
    return TechnicalError(answer);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string query = "?relativePath=" + Encode(c.name);
    EXPECT_THAT(outcome(Call("PUT", collection_route + "/save_file" + query + no_conflict, "saved file")),
                HasSubstr(c.save_file));
    // symlink_status looks at the entry itself without following it, so a link replaced by a
    // regular file is noticed. The check follows each save, to show which one did the damage.
    EXPECT_EQ(fs::symlink_status(in + c.name).type(), c.type);
    EXPECT_THAT(outcome(Call("PUT", collection_route + "/save_manifest" + query, kValidPublish)),
                HasSubstr(c.save_manifest));
    EXPECT_EQ(fs::symlink_status(in + c.name).type(), c.type);
    EXPECT_THAT(outcome(Call("PUT", collection_route + "/create_manifest",
                             json{{"kind", "Publish"}, {"relative_path", c.name}}.dump())),
                HasSubstr(c.create_manifest));
    EXPECT_EQ(fs::symlink_status(in + c.name).type(), c.type);
  }
  // The saves that succeeded wrote a manifest last; the link inside led
  // them to its file.
  EXPECT_THAT(ReadFileText(in + "regular.yaml"), HasSubstr("kind: Publish"));
  EXPECT_THAT(ReadFileText(in + "inside.yaml"), HasSubstr("kind: Publish"));
  EXPECT_EQ(fs::read_symlink(in + "link-in.yaml"), "inside.yaml");
  // Neither link out was written through: the live target keeps its text, and the dangling target
  // was never created.
  EXPECT_EQ(ReadFileText(outside_ + "/secret.yaml"), "secret");
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside_ + "/missing.yaml")));
}

// Two saves of one file sent at once, both from the file's modification
// time: exactly one replaces the file and the other is refused as a save of
// a file modified since, round after round, and the file holds the content
// of the save that was answered 200.
TEST_F(TestingClientApiTest, OfTwoSavesFromOneModificationTimeExactlyOneReplacesTheFile) {
  const std::string collection_route = kBase + "/collections/" + CreateCollection();
  const std::string path = collection_ + "/f.txt";
  // Well before the saves, so that the file of either save is later.
  const timespec modified = {1577836800, 0};
  // 1577836800 seconds after the epoch is this very instant, so both requests carry exactly the
  // time the file is given at the start of each round.
  const std::string target =
      collection_route + "/save_file?relativePath=f.txt&modTime=" + Encode("2020-01-01T00:00:00Z");
  // Different letters and different lengths, so a file mixed from both saves, or one cut short,
  // equals neither.
  const std::string contents[2] = {std::string(300 * 1024, 'a'), std::string(200 * 1024, 'b')};
  constexpr int kRounds = 30;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Each round restores the content and then the old time. Writing sets the time to now, so
    // without the second step both saves would be refused as stale.
    WriteFileText(path, "before the saves");
    const timespec times[2] = {modified, modified};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    HttpResponse answers[2];
    // Holds each thread until both have arrived, so the two requests start as close together as
    // possible.
    std::latch together(2);
    std::vector<std::thread> saves;
    for (int i = 0; i < 2; ++i) {
      saves.emplace_back([&, i] {
        together.arrive_and_wait();
        // Each thread uses its own client and writes only its own slot of answers; the slots are
        // read after both threads are joined. A failed request leaves the default answer, and the
        // count of winners then decides the round.
        auto answer = testsupport::HttpClient(backend_->port()).Request("PUT", target, contents[i]);
        if (answer.ok()) answers[i] = std::move(*answer);
      });
    }
    for (std::thread& save : saves) save.join();
    const int winners = (answers[0].status == 200) + (answers[1].status == 200);
    ASSERT_EQ(winners, 1) << "statuses " << answers[0].status << " and " << answers[1].status;
    // The fatal check above leaves exactly one winner, so 1 - winner is the index of the refused
    // save.
    const int winner = answers[0].status == 200 ? 0 : 1;
    EXPECT_THAT(TechnicalError(answers[1 - winner]), StartsWith("file \"f.txt\" has been modified since "));
    // Compared as a plain condition, so a failure does not print hundreds of kilobytes of content.
    EXPECT_TRUE(ReadFileText(path) == contents[winner]) << "the file holds the content of the save answered 200";
  }
}

// The configuration file is the collection's own: a manifest never
// replaces it, by any name that reaches it, and the collection keeps
// answering with its configuration.
TEST_F(TestingClientApiTest, ManifestsAreNeverSavedOverTheConfigurationFile) {
  const std::string id = CreateCollection();
  const std::string collection_route = kBase + "/collections/" + id;
  const std::string config = ReadFileText(collection_ + "/collection.zorv.yaml");
  fs::create_symlink("collection.zorv.yaml", collection_ + "/config-link.yaml");
  // The same file reached by its plain name, through "./", through a folder that does not exist
  // yet and back, and through a link. The last is the other spelling of the extension, which is
  // refused although no such file exists.
  for (const std::string& path : {std::string("collection.zorv.yaml"), std::string("./collection.zorv.yaml"),
                                  std::string("sub/../collection.zorv.yaml"), std::string("config-link.yaml"),
                                  std::string("collection.zorv.yml")}) {
    SCOPED_TRACE(path);
    HttpResponse saved = Call("PUT", collection_route + "/save_manifest?relativePath=" + Encode(path), kValidPublish);
    // Saving answers this as a validation error with status 400, while creating reports it as a
    // technical error with status 500.
    EXPECT_EQ(saved.status, 400);
    auto body = json::parse(saved.body, nullptr, false);
    EXPECT_EQ(body.value("type", ""), "VALIDATION_ERROR") << saved.body;
    EXPECT_EQ(body.value("error", ""), "path \"" + path +
                                           "\" is the collection's configuration file: a manifest cannot be saved "
                                           "over it");
    EXPECT_THAT(TechnicalError(Call("PUT", collection_route + "/create_manifest",
                                    json{{"kind", "Publish"}, {"relative_path", path}}.dump())),
                HasSubstr("is the collection's configuration file"));
  }
  EXPECT_EQ(ReadFileText(collection_ + "/collection.zorv.yaml"), config);
  // The alternative spelling must not appear as a second configuration file either.
  EXPECT_FALSE(fs::exists(collection_ + "/collection.zorv.yml"));
  auto collection = json::parse(Call("GET", collection_route).body);
  EXPECT_EQ(collection["config_file"]["metadata"]["name"], "Orders");
  EXPECT_TRUE(collection["config_file_error"].is_null());
  // Elsewhere the name is an ordinary manifest's.
  EXPECT_EQ(Call("PUT", collection_route + "/save_manifest?relativePath=sub/collection.zorv.yaml", kValidPublish).status,
            200);
}

TEST_F(TestingClientApiTest, PathsLeavingTheCollectionAreRefused) {
  const std::string id = CreateCollection();
  const std::string collection_route = kBase + "/collections/" + id;
  // Saving a valid manifest adds the schema line, so even a save of this same text through one of
  // the paths would change the file.
  WriteFileText(outside_ + "/secret.yaml", kValidPublish);
  fs::create_symlink(outside_, collection_ + "/link-out");
  // Three ways out: a parent step, a link to a folder outside, and an absolute path.
  for (const std::string& path :
       {std::string("../outside/secret.yaml"), std::string("link-out/secret.yaml"), outside_ + "/secret.yaml"}) {
    const std::string query = "?relativePath=" + Encode(path);
    EXPECT_THAT(TechnicalError(Call("GET", collection_route + "/read_file" + query)), HasSubstr("path")) << path;
    EXPECT_THAT(TechnicalError(Call("GET", collection_route + "/read_manifest" + query)), HasSubstr("path")) << path;
    // The time lies far after the file's own, so the modification check would let the save pass
    // and only the path can be the reason for the refusal.
    TechnicalError(
        Call("PUT", collection_route + "/save_file" + query + "&modTime=" + Encode("2100-01-01T00:00:00Z"), "x"));
    TechnicalError(Call("PUT", collection_route + "/save_manifest" + query, kValidPublish));
    TechnicalError(
        Call("PUT", collection_route + "/create_manifest", json{{"kind", "Publish"}, {"relative_path", path}}.dump()));
    EXPECT_EQ(ReadFileText(outside_ + "/secret.yaml"), kValidPublish) << path;
  }
  EXPECT_EQ(fs::directory_iterator(outside_) != fs::directory_iterator(), true);
  // A refused save must not leave a new or temporary file outside either, so secret.yaml has to be
  // the only entry.
  int outside_files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(outside_)) ++outside_files;
  EXPECT_EQ(outside_files, 1);
}

}  // namespace
}  // namespace zorv::testingclient
