// Interop with the official NATS JavaScript object-store client (run with
// node from js-peer/): objects it puts list and download through the
// routes, and objects uploaded through the routes download with it byte for
// byte and with the same digest.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "objectstore/routes_fixture.h"
#include "support/build_paths.h"
#include "support/child_process.h"

namespace zorv::objectstore {
namespace {

using nlohmann::json;

// Peer hands the JavaScript client the same server and bucket that the routes use, so each side
// reads what the other wrote.
class JsPeerTest : public ObjectStoreRoutesTest {
 protected:
  // Runs peer.mjs and answers what it printed, the object information.
  json Peer(const std::string& command, const std::string& name, const std::string& file) {
    const std::string dir = testsupport::SourceDir() + "/backend/tests/objectstore/js-peer";
    if (!std::filesystem::exists(dir + "/node_modules/@nats-io/obj")) {
      // A fatal ASSERT needs a function returning void, so this records the failure and returns a
      // null value, on which the caller's comparisons fail as well.
      ADD_FAILURE() << "the peer's packages are missing: run scripts/install-deps";
      return json();
    }
    const std::string out = files_.Join("peer.out");
    const std::string err = files_.Join("peer.err");
    // env looks node up on the PATH. Output and errors go to separate files, because the output is
    // parsed as JSON and the errors become the failure message.
    pid_t pid = testsupport::SpawnProcess(
        "/usr/bin/env", {"node", dir + "/peer.mjs", command, server_->url(), "app", "app-secret", Bucket(), name, file},
        testsupport::BuildEnvironment({}), out, err);
    EXPECT_GT(pid, 0);
    auto code = testsupport::WaitProcess(pid, std::chrono::seconds(60));
    // A peer with no exit code after 60 seconds is terminated, so that it cannot hold up the test
    // run.
    if (!code) code = testsupport::TerminateProcess(pid);
    EXPECT_EQ(*code, 0) << testsupport::ReadFileText(err);
    // With exceptions switched off, output that isn't JSON gives a discarded value and no parse
    // error is thrown.
    return json::parse(testsupport::ReadFileText(out), nullptr, false);
  }
};

TEST_F(JsPeerTest, AnObjectThePeerPutsListsAndDownloadsThroughTheRoutes) {
  buckets_.push_back(Bucket());  // the peer creates the store; the test deletes it
  const std::string data = TestBytes(400000, 3);  // four chunks
  const std::string source = files_.Join("source.bin");
  testsupport::WriteFileText(source, data);
  json put = Peer("put", "dir/sub/peer.bin", source);
  EXPECT_EQ(put["chunks"], 4);
  EXPECT_EQ(put["digest"], TestDigest(data));

  json page = Call("GET", "/object_stores/" + Bucket() + "/objects").Json();
  ASSERT_EQ(page["total"], 1) << page.dump();
  json listed = page["items"][0];
  EXPECT_EQ(listed["name"], "dir/sub/peer.bin");
  EXPECT_EQ(listed["size"], data.size());
  EXPECT_EQ(listed["chunks"], 4);
  EXPECT_EQ(listed["digest"], TestDigest(data));

  // The folder is created before the download starts. The object's "dir/sub/" is not recreated in
  // it: the file is expected at peer.bin directly below.
  const std::string folder = files_.Join("down");
  std::filesystem::create_directories(folder);
  Ending ending = WaitForEnd(Start("/object_stores/" + Bucket() + "/download",
                                   {{"objects", {"dir/sub/peer.bin"}}, {"abs_dir", folder}}));
  EXPECT_EQ(ending.status.result, activity::kResultSuccess) << ending.status.failed_long_message;
  EXPECT_TRUE(testsupport::ReadFileText(folder + "/peer.bin") == data);
}

TEST_F(JsPeerTest, AnObjectUploadedThroughTheRoutesDownloadsWithThePeer) {
  MakeStore();
  // One MiB and 5 bytes fill eight chunks of 131072 bytes and leave 5 bytes for a ninth, so a
  // short last chunk is covered.
  const std::string data = TestBytes(1024 * 1024 + 5, 9);
  const std::string file = files_.Join("upload.bin");
  testsupport::WriteFileText(file, data);
  // The request carries only the file's path; the object is then found under the last element,
  // "upload.bin".
  Ending ending = WaitForEnd(Start("/object_stores/" + Bucket() + "/upload", {{"abs_filepaths", {file}}}));
  // Fatal, since the peer would have nothing to fetch after a failed upload.
  ASSERT_EQ(ending.status.result, activity::kResultSuccess) << ending.status.failed_long_message;

  const std::string copy = files_.Join("copy.bin");
  json got = Peer("get", "upload.bin", copy);
  EXPECT_EQ(got["size"], data.size());
  EXPECT_EQ(got["chunks"], 9);
  EXPECT_EQ(got["digest"], TestDigest(data));
  EXPECT_TRUE(testsupport::ReadFileText(copy) == data);
}

}  // namespace
}  // namespace zorv::objectstore
