// Interop with the official NATS JavaScript key-value client (run with node
// from js-peer/): entries it puts are listed, read and watched through the
// backend, and entries the backend writes read back in it with the same
// revisions.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/uuid.h"
#include "kv/backend_fixture.h"
#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace zorv::kv {
namespace {

class KvJsPeerTest : public KvBackendTest {
 protected:
  // Runs peer.mjs and answers what it printed.
  Json Peer(const std::vector<std::string>& args) {
    const std::string dir = testsupport::SourceDir() + "/backend/tests/kv/js-peer";
    if (!std::filesystem::exists(dir + "/node_modules/@nats-io/kv")) {
      ADD_FAILURE() << "the peer's packages are missing: run scripts/install-deps";
      return Json();
    }
    std::vector<std::string> argv = {"node", dir + "/peer.mjs", args[0], server_->url(), "app", "app-secret"};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    const std::string out = files_.Join("peer.out");
    const std::string err = files_.Join("peer.err");
    pid_t pid = testsupport::SpawnProcess("/usr/bin/env", argv, testsupport::BuildEnvironment({}), out, err);
    EXPECT_GT(pid, 0);
    auto code = testsupport::WaitProcess(pid, std::chrono::seconds(60));
    if (!code) code = testsupport::TerminateProcess(pid);
    EXPECT_EQ(*code, 0) << testsupport::ReadFileText(err);
    return Json::parse(testsupport::ReadFileText(out), nullptr, false);
  }

  testsupport::TempDir files_;
};

TEST_F(KvJsPeerTest, EntriesThePeerPutsAreListedReadAndWatched) {
  buckets_.push_back(Bucket());  // the peer makes the bucket
  const Json first = Peer({"put", Bucket(), "greeting", "hello"});
  ASSERT_TRUE(first.contains("revision")) << first.dump();

  auto keys = Call("GET", "/kv_buckets/" + Bucket() + "/keys");
  EXPECT_EQ(Parse(keys)["keys"], Json::array({"greeting"}));
  Json read = Parse(Call("GET", "/kv_buckets/" + Bucket() + "/keys/greeting"));
  EXPECT_EQ(read["value"], "hello");
  EXPECT_EQ(read["revision"], first["revision"]);

  const std::string activity = StartWatch(base::NewUuidV4());
  auto socket = OpenUpdates(activity);
  ASSERT_TRUE(socket);
  EXPECT_EQ(NextFrame(*socket), Json::array());  // updates only: nothing of what was there
  const Json second = Peer({"put", Bucket(), "greeting", "bonjour"});
  Json frame = NextFrame(*socket);
  ASSERT_EQ(frame.size(), 1u) << frame.dump();
  EXPECT_EQ(frame[0]["key"], "greeting");
  EXPECT_EQ(frame[0]["revision"], second["revision"]);
  EXPECT_EQ(frame[0]["operation"], "KeyValuePutOp");
}

TEST_F(KvJsPeerTest, EntriesTheBackendWritesReadBackInThePeer) {
  CreateBucket({{"history", 5}});
  ASSERT_EQ(Call("POST", "/kv_buckets/" + Bucket() + "/keys", {{"key", "a.b"}, {"value", "{\"n\":1}"}}).status, 204);
  ASSERT_EQ(Call("PUT", "/kv_buckets/" + Bucket() + "/keys/a.b", {{"value", "{\"n\":2}"}}).status, 204);
  Json ours = Parse(Call("GET", "/kv_buckets/" + Bucket() + "/keys/a.b"));

  Json theirs = Peer({"get", Bucket(), "a.b"});
  EXPECT_EQ(theirs["value"], "{\"n\":2}");
  EXPECT_EQ(theirs["revision"], ours["revision"]);
  EXPECT_EQ(theirs["operation"], "PUT");
}

}  // namespace
}  // namespace zorv::kv
