// A save whose target is swapped for something else at the moment the new
// file is moved into place: the routes in process over an environment that
// makes that swap right before the rename, every time (a real race hits the
// moment only now and then). What the swap put there stays, the save is
// refused, and no temporary file is left or written down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/temp_files.h"
#include "support/failing_env.h"
#include "support/temp_dir.h"
#include "testingclient/api_inputs.h"
#include "testingclient/routes_over_env.h"

namespace zorv::testingclient {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using testsupport::ReadFileText;
using testsupport::WriteFileText;

class SwappedTargetTest : public RoutesOverEnvTest<testsupport::SwapBeforeRenameEnv> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartWithCollectionIn(collection_));
    fs::create_directories(outside_);
  }

  static int TemporaryFilesIn(const std::string& folder) {
    int found = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (platform::IsTempFileName(entry.path().filename().string())) ++found;
    }
    return found;
  }

  testsupport::TempDir root_;
  // The routes resolve the collection folder's links; the swap is armed
  // for the path as they pass it.
  const std::string collection_ = fs::weakly_canonical(root_.Join("orders")).string();
  const std::string outside_ = root_.Join("outside");
};

TEST_F(SwappedTargetTest, WhatTakesTheNameAsTheSaveEndsIsNeverReplaced) {
  WriteFileText(outside_ + "/secret.yaml", "secret");
  struct Swap {
    const char* what;
    std::function<void(const std::string&)> put;
    fs::file_type type;
    const char* refusal;
  };
  const Swap swaps[] = {
      {"a named pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       fs::file_type::fifo, "\" is not a regular file"},
      {"a link out", [&](const std::string& path) { fs::create_symlink(outside_ + "/secret.yaml", path); },
       fs::file_type::symlink, "\" is a link, not a regular file"},
  };
  struct Save {
    const char* name;
    const char* file;
    bool existing;
    std::function<Answer()> call;
    bool creates_only;  // refuses any name that is taken
  };
  const std::string file_query = "&forceOverride=true&modTime=2000-01-01T00:00:00Z";
  const Save saves[] = {
      {"save a file", "page.txt", true,
       [&] { return Call("PUT", collection_route_ + "/save_file?relativePath=page.txt" + file_query, "new page"); },
       false},
      {"save over a manifest", "m.yaml", true,
       [&] { return Call("PUT", collection_route_ + "/save_manifest?relativePath=m.yaml", kValidPublish); }, false},
      {"save a new manifest", "new.yaml", false,
       [&] { return Call("PUT", collection_route_ + "/save_manifest?relativePath=new.yaml", kValidPublish); },
       false},
      {"create a manifest", "created.yaml", false,
       [&] {
         return Call("PUT", collection_route_ + "/create_manifest",
                     R"({"kind":"Publish","relative_path":"created.yaml"})");
       },
       true},
  };
  for (const Swap& swap : swaps) {
    for (const Save& save : saves) {
      SCOPED_TRACE(std::string(save.name) + " when " + swap.what + " takes the name");
      const std::string path = collection_ + "/" + save.file;
      fs::remove(path);
      if (save.existing) WriteFileText(path, "old");
      env_.Arm(path, [&] {
        fs::remove(path);
        swap.put(path);
      });

      Answer answer = save.call();

      ASSERT_TRUE(env_.Swapped()) << answer.body;
      EXPECT_EQ(answer.status, 500) << answer.body;
      EXPECT_THAT(json::parse(answer.body, nullptr, false).value("error", ""),
                  HasSubstr(save.creates_only ? " already exists" : swap.refusal));
      EXPECT_EQ(fs::symlink_status(path).type(), swap.type);
      EXPECT_EQ(TemporaryFilesIn(collection_), 0);
      auto written_down = connected_.in_flight().TempFiles();
      ASSERT_TRUE(written_down.ok());
      EXPECT_TRUE(written_down->empty());
    }
  }
  EXPECT_EQ(ReadFileText(outside_ + "/secret.yaml"), "secret");
}

}  // namespace
}  // namespace zorv::testingclient
