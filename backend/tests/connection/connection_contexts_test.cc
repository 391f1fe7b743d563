#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "connection/contexts.h"
#include "connection/dto.h"
#include "platform/env.h"
#include "support/temp_dir.h"

namespace zorv::connection {
namespace {

// Points XDG_CONFIG_HOME at a temporary folder for one test (the test binary
// runs its tests one at a time).
class ContextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("XDG_CONFIG_HOME");
    if (old) old_xdg_ = old;
    setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    folder_ = dir_.Join("nats/context");
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    if (old_xdg_) {
      setenv("XDG_CONFIG_HOME", old_xdg_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  void WriteContext(const std::string& name, const std::string& text) {
    testsupport::WriteFileText(folder_ + "/" + name + ".json", text);
  }

  testsupport::TempDir dir_;
  std::string folder_;
  std::optional<std::string> old_xdg_;
};

TEST_F(ContextsTest, DiscoversGoodBrokenAndSkipsEmptyFiles) {
  WriteContext("good", R"({"description":"prod","url":"nats://u:p@h:4222","jetstream_domain":"hub",
                           "creds":"~/x.creds"})");
  WriteContext("broken", R"({"password":"leak-me)");
  WriteContext("empty", "");
  std::filesystem::create_directories(folder_ + "/dir.json");
  testsupport::WriteFileText(folder_ + "/notes.txt", "x");

  ContextReader reader(platform::Env::Default(), {});
  EXPECT_EQ(reader.KnownContexts(), (std::vector<std::string>{"broken", "good"}));
  auto found = reader.Discover();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "broken");
  EXPECT_EQ(found[0].context, nullptr);
  ASSERT_TRUE(found[0].error.has_value());
  EXPECT_EQ(found[0].error->message().find("leak-me"), std::string::npos) << found[0].error->message();
  EXPECT_TRUE(found[0].error->message().starts_with("invalid context file " + folder_ + "/broken.json: parse error"))
      << found[0].error->message();
  ASSERT_NE(found[1].context, nullptr);
  EXPECT_EQ(found[1].context->path, folder_ + "/good.json");
  EXPECT_EQ(found[1].context->creds, std::string(getenv("HOME")) + "/x.creds");

  auto good = NatsContextToDTO("good", found[1].context, std::nullopt);
  EXPECT_EQ(good.dump(), R"({"name":"good","path":")" + folder_ +
                             R"(/good.json","description":"prod","url":"nats://u:xxxxx@h:4222","domain":"hub","valid":true})");
  auto broken = NatsContextToDTO("broken", nullptr, found[0].error);
  EXPECT_EQ(broken["valid"], false);
  EXPECT_EQ(broken["path"], "");
  EXPECT_FALSE(broken["validation_error"].get<std::string>().empty());

  EXPECT_EQ(reader.LoadByName("empty").error().message(), "nats context empty not found");
  EXPECT_EQ(reader.LoadByName("../good").error().message(), "nats context ../good not found");
  EXPECT_EQ(reader.ValidateContextFile("good.json").error().message(),
            "path to the file must be an absolute path");
  EXPECT_TRUE(reader.ValidateContextFile(folder_ + "/good.json").ok());
  EXPECT_FALSE(reader.ValidateContextFile(folder_ + "/broken.json").ok());
}

TEST_F(ContextsTest, NoContextFolderMeansNoContexts) {
  std::filesystem::remove_all(dir_.Join("nats"));
  ContextReader reader(platform::Env::Default(), {});
  EXPECT_TRUE(reader.Discover().empty());
  EXPECT_EQ(reader.LoadByName("any").error().message(), "nats context any not found");
}

// The `nsc` tool is replaced by a script that prints a profile.
TEST_F(ContextsTest, NscLookupRunsTheToolFromTheConfiguredFolder) {
  const std::string bin = dir_.Join("nscbin");
  std::filesystem::create_directories(bin);
  const std::string args_file = dir_.Join("nsc-args");
  testsupport::WriteFileText(bin + "/nsc",
                             "#!/bin/sh\n"
                             "echo \"$@\" > " + args_file + "\n"
                             "[ \"$3\" = nsc://op/acc/bad ] && { echo 'no such user' >&2; exit 1; }\n"
                             "echo '{\"user_creds\":\"/creds/user.creds\","
                             "\"operator\":{\"service\":[\"nats://a:4222\",\"nats://b:4222\"]}}'\n");
  chmod((bin + "/nsc").c_str(), 0755);
  WriteContext("viansc", R"({"nsc":"nsc://op/acc/user"})");
  WriteContext("badnsc", R"({"nsc":"nsc://op/acc/bad"})");

  ContextReader::Options options;
  options.start_path = "/usr/bin:/bin";
  options.nsc_folder = [&]() -> base::Result<std::string> { return bin; };
  ContextReader reader(platform::Env::Default(), options);
  auto context = reader.LoadByName("viansc");
  ASSERT_TRUE(context.ok()) << context.error().message();
  EXPECT_EQ((*context)->url, "nats://a:4222,nats://b:4222");
  EXPECT_EQ((*context)->creds, "/creds/user.creds");
  EXPECT_EQ((*context)->nsc_url, "nsc://op/acc/user");
  EXPECT_EQ(testsupport::ReadFileText(args_file), "generate profile nsc://op/acc/user\n");

  EXPECT_EQ(reader.LoadByName("badnsc").error().message(), "nsc invoke failed: no such user\n");

  ContextReader without_tool(platform::Env::Default(), ContextReader::Options{{}, "/nonexistent"});
  EXPECT_EQ(without_tool.LoadByName("viansc").error().message(), "cannot find 'nsc' in user path");
  // The backend's own PATH is left alone.
  EXPECT_EQ(std::string(getenv("PATH")).find(bin), std::string::npos);
}

}  // namespace
}  // namespace zorv::connection
