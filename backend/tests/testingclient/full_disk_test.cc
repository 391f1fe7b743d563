// The testing client's saves on a disk that fills up: the routes in process
// over an environment whose files stop taking bytes on demand (a real full
// disk cannot be had here). The user gets the error, and the collection
// folder stays as it was: no half-written file, no temporary file beside
// it, none written down for the next start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/failing_env.h"
#include "support/temp_dir.h"
#include "testingclient/api_inputs.h"
#include "testingclient/routes_over_env.h"

namespace zorv::testingclient {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Everything below a folder by its path relative to it: a file with its
// content, a folder with "/" after its name.
std::map<std::string, std::string> FilesBelow(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(entry.path(), folder).string();
    if (entry.is_directory()) {
      files[relative + "/"] = "";
    } else {
      files[relative] = testsupport::ReadFileText(entry.path().string());
    }
  }
  return files;
}

class TestingClientFullDiskTest : public RoutesOverEnvTest<testsupport::FullDiskEnv> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartWithCollectionIn(collection_));
    testsupport::WriteFileText(collection_ + "/page.txt", "old page");
    testsupport::WriteFileText(collection_ + "/m.yaml", "kind: Publish\n");
  }

  std::vector<std::string> CollectionNames() {
    std::vector<std::string> names;
    for (const json& collection : json::parse(Call("GET", kBase + "/collections").body)) {
      names.push_back(collection["storage_info"].value("last_valid_name", ""));
    }
    return names;
  }

  testsupport::TempDir root_;
  const std::string collection_ = root_.Join("orders");
};

TEST_F(TestingClientFullDiskTest, ASaveThatCannotBeWrittenIsReportedAndChangesNothing) {
  const std::string fresh = root_.Join("fresh");
  fs::create_directories(fresh);
  struct Case {
    const char* name;
    std::function<Answer()> save;
    const char* error_start;
  };
  const Case cases[] = {
      {"save a file",
       [&] {
         const std::string query = "?relativePath=page.txt&forceOverride=true&modTime=2000-01-01T00:00:00Z";
         return Call("PUT", collection_route_ + "/save_file" + query, "new page");
       },
       "failed to save file "},
      {"save a manifest",
       [&] { return Call("PUT", collection_route_ + "/save_manifest?relativePath=m.yaml", kValidPublish); },
       "cannot write "},
      {"create a manifest",
       [&] {
         return Call("PUT", collection_route_ + "/create_manifest", R"({"kind":"Publish","relative_path":"new.yaml"})");
       },
       "failed to create manifest: failed to save manifest: failed to write manifest file: cannot write "},
      {"rename a collection in its file",
       [&] { return Call("PATCH", collection_route_, R"({"name":"Renamed","updateYamlFile":true})"); },
       "could not rename collection: failed to update collection config file: could not create collection config "
       "file: cannot write "},
      {"create a collection",
       [&] {
         return Call("POST", kBase + "/collections", json{{"name", "Fresh"}, {"abs_dir", fresh}}.dump());
       },
       "could not create collection: could not create collection config file: cannot write "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = FilesBelow(root_.path());
    env_.full = true;
    Answer answer = c.save();
    env_.full = false;

    EXPECT_EQ(answer.status, 500) << answer.body;
    json error = json::parse(answer.body, nullptr, false);
    EXPECT_EQ(error.value("type", ""), "TECHNICAL_ERROR") << answer.body;
    EXPECT_THAT(error.value("error", ""), StartsWith(c.error_start));
    EXPECT_THAT(error.value("error", ""), HasSubstr("No space left on device"));
    EXPECT_EQ(FilesBelow(root_.path()), before) << "no file changed, none half-written, no temporary file";
    auto written_down = connected_.in_flight().TempFiles();
    ASSERT_TRUE(written_down.ok());
    EXPECT_TRUE(written_down->empty()) << "nothing left for the next start to clean up";
    EXPECT_EQ(CollectionNames(), std::vector<std::string>{"Orders"}) << "the stored collections as they were";
  }
}

}  // namespace
}  // namespace zorv::testingclient
