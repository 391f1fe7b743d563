// What a backend killed midway (as the desktop shell ends it, with SIGKILL)
// leaves behind, and what its next start on the same data folder does about
// it: chunks of an upload cut short are removed once the connection is
// connected again, temporary files of a download or a save are removed at
// start, and nothing the backend did not write down itself is touched.
//
// Each test waits until the work is visibly in flight (chunks on the server,
// a temporary file in the folder) and then kills the backend. Should the
// work have finished between that look and the kill, the state after the
// kill shows it and the test tries again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "base/uuid.h"
#include "connection/jsm.h"
#include "datastore/datastore.h"
#include "datastore/in_flight.h"
#include "natsutil/connection.h"
#include "natsutil/jetstream_context.h"
#include "objectstore/client.h"
#include "platform/env.h"
#include "support/backend_process.h"
#include "support/connected_services.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "support/nats_server.h"
#include "support/raw_object_store.h"
#include "support/temp_dir.h"
#include "support/object_store_client.h"

namespace zorv::leftovers {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testsupport::Eventually;
using testsupport::kEventuallyBound;
using testsupport::UserPasswordSide;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kStore[] = "files";
constexpr int kAttempts = 5;
// Large enough that a transfer is still running when the test has seen it
// begin: the report that found the leftovers used files of this size.
constexpr size_t kLargeSize = 80 * 1024 * 1024;
// A save's body stays below the backend's 64 MB body limit.
constexpr size_t kLargeSaveSize = 48 * 1024 * 1024;

void WriteLargeFile(const std::string& path, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block(1024 * 1024, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 % 251);
  for (size_t written = 0; written < size; written += block.size()) {
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - written)));
  }
}

// Names in a folder that the predicate picks.
std::vector<std::string> NamesIn(const std::string& folder, const std::function<bool(const std::string&)>& pick) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (pick(name)) names.push_back(name);
  }
  return names;
}

class LeftoversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto nats = testsupport::NatsServer::Start();
    ASSERT_TRUE(nats.ok()) << nats.error().message();
    nats_ = std::move(*nats);
    folders_ = std::make_shared<testsupport::BackendFolders>();
    StartBackend();
    const Json record = {{"name", "leftovers"}, {"work_connection", UserPasswordSide(nats_->url())}};
    auto created = Api("POST", "/api/connections", record.dump());
    ASSERT_EQ(created.status, 200) << created.body;
    connection_id_ = Json::parse(created.body)["id"];
    Connect();

    auto direct =
        testsupport::ConnectObjectStoreClient(testsupport::UserConnectOptions(nats_->url(), "app", "app-secret"));
    ASSERT_TRUE(direct.ok()) << direct.error().message();
    conn_ = direct->conn;
    jsm_ = std::move(direct->jsm);
    client_ = std::move(direct->client);
    auto store = client_->Create(objectstore::StoreConfig{.bucket = kStore});
    ASSERT_TRUE(store.ok()) << store.error().message();
    store_ = std::make_unique<objectstore::ObjectStore>(*store);
    raw_ = std::make_unique<testsupport::RawObjectStore>(*jsm_, kStore);
  }

  // A backend on the test's folders, so that a restart finds the database
  // (connection records and work in flight) of the one before.
  void StartBackend() {
    auto backend = testsupport::BackendProcess::Start({.folders = folders_});
    ASSERT_TRUE(backend.ok()) << backend.error().message();
    backend_ = std::move(*backend);
  }

  void Connect() { ASSERT_EQ(Api("PUT", "/api/connections/" + connection_id_ + "/connect").status, 204); }

  testsupport::HttpResponse Api(const std::string& method, const std::string& target, const std::string& body = "") {
    auto response = testsupport::HttpClient(backend_->port()).Request(method, target, body);
    EXPECT_TRUE(response.ok()) << method << " " << target << ": " << response.error().message();
    return response.ok() ? *response : testsupport::HttpResponse{};
  }

  // A request under the connection's routes.
  testsupport::HttpResponse Call(const std::string& method, const std::string& path, const Json& body) {
    return Api(method, "/api/connections/" + connection_id_ + path, body.dump());
  }

  void PutDirect(const std::string& name, const std::string& data) {
    size_t at = 0;
    auto put = store_->Put(objectstore::ObjectMeta{.name = name}, [&](char* buffer, size_t size) {
      const size_t n = std::min(size, data.size() - at);
      std::copy_n(data.data() + at, n, buffer);
      at += n;
      return activity::IoResult{n, base::Ok()};
    });
    ASSERT_TRUE(put.ok()) << put.error().message();
  }

  // What the server holds, read with JetStream requests of the test's own.
  testsupport::RawObjectStore& Raw() { return *raw_; }

  std::unique_ptr<testsupport::NatsServer> nats_;
  std::shared_ptr<testsupport::BackendFolders> folders_;
  std::unique_ptr<testsupport::BackendProcess> backend_;
  std::string connection_id_;
  natsutil::ConnectionPtr conn_;
  std::unique_ptr<connection::JetStreamManager> jsm_;
  std::unique_ptr<objectstore::ObjectStoreClient> client_;
  std::unique_ptr<objectstore::ObjectStore> store_;
  std::unique_ptr<testsupport::RawObjectStore> raw_;
  testsupport::TempDir files_;
};

TEST_F(LeftoversTest, ChunksOfAnUploadCutShortByAKillAreRemovedOnceConnectedAfterTheRestart) {
  PutDirect("kept.txt", "kept data");
  const std::string file = files_.Join("big.bin");
  WriteLargeFile(file, kLargeSize);

  uint64_t live_bytes = 0;
  bool cut_short = false;
  for (int attempt = 0; attempt < kAttempts && !cut_short; ++attempt) {
    live_bytes = Raw().Bytes();
    const std::string before = Raw().LiveRecords()["big.bin"];
    auto started = Call("PUT", std::string("/object_stores/") + kStore + "/upload?confirm=true",
                        {{"abs_filepaths", {file}}});
    ASSERT_EQ(started.status, 200) << started.body;
    ASSERT_TRUE(Eventually(kEventuallyBound, "the upload storing chunks or ending", [&] {
      return !Raw().UnnamedChunkSets().empty() || Raw().LiveRecords()["big.bin"] != before;
    }));
    backend_->Kill();
    cut_short = !Raw().UnnamedChunkSets().empty();
    StartBackend();
  }
  ASSERT_TRUE(cut_short) << "every upload finished before the kill";
  EXPECT_FALSE(Raw().UnnamedChunkSets().empty()) << "nothing is removed before the connection is connected";

  Connect();
  EXPECT_TRUE(Eventually(kEventuallyBound, "the chunks without a record to be removed",
                         [&] { return Raw().UnnamedChunkSets().empty() && Raw().Bytes() == live_bytes; }))
      << "chunks without a record: " << testing::PrintToString(Raw().UnnamedChunkSets()) << ", store size "
      << Raw().Bytes() << " for " << live_bytes << " of live objects";
  const std::string kept = Raw().LiveRecords()["kept.txt"];
  EXPECT_EQ(Raw().ChunkSets()[kept], 1u);
}

// A record of an upload whose object record was stored before the kill:
// the object is live, its chunks stay; only the chunk set the object's
// record does not name goes. Written into the database of a stopped
// backend, as a kill between the two steps would leave it.
TEST_F(LeftoversTest, ChunksAnObjectRecordNamesAreNeverRemoved) {
  PutDirect("live.txt", std::string(300000, 'x'));
  const std::string live_nuid = Raw().LiveRecords()["live.txt"];
  ASSERT_FALSE(live_nuid.empty());
  const std::string orphan = "ORPHANCHUNKSET";
  ASSERT_TRUE(Raw().AddChunk(orphan, "stray chunk"));
  ASSERT_EQ(Raw().ChunkSets()[live_nuid], 3u);

  ASSERT_EQ(backend_->Stop(), 0);
  {
    auto db = datastore::SqliteDatastore::Open(folders_->data_dir() + "/db", logging::Logger());
    ASSERT_TRUE(db.ok()) << db.error().message();
    datastore::InFlightWork in_flight(**db, logging::Logger());
    ASSERT_TRUE(in_flight.AddObjectChange({live_nuid, connection_id_, kStore, "live.txt", live_nuid, orphan}).ok());
  }
  StartBackend();
  Connect();
  EXPECT_TRUE(Eventually(kEventuallyBound, "the orphaned chunks to be removed",
                         [&] { return !Raw().ChunkSets().contains(orphan); }));
  EXPECT_EQ(Raw().ChunkSets()[live_nuid], 3u);
  EXPECT_EQ(Raw().LiveRecords()["live.txt"], live_nuid);
  // The log tells what became of each set.
  EXPECT_TRUE(Eventually(kEventuallyBound, "the log to tell the removal", [&] {
    return backend_->AppLog().find("kept the chunks of an unfinished upload, as its object's record names them; "
                                   "removed those of the object it replaced") != std::string::npos;
  })) << backend_->AppLog();
  EXPECT_THAT(backend_->AppLog(), Not(HasSubstr("removed the chunks an unfinished upload left")));
}

TEST_F(LeftoversTest, APartialDownloadLeftByAKillIsRemovedAtTheNextStart) {
  const std::string data(kLargeSize, 'd');
  PutDirect("big.bin", data);
  testsupport::TempDir target;
  // A file of the user's whose name only looks like one of ours.
  const std::string theirs = target.Join(".zorv-download-Theirs.part");
  testsupport::WriteFileText(theirs, "the user's");
  auto ours = [&](const std::string& name) {
    return name.starts_with(".zorv-download-") && name != ".zorv-download-Theirs.part";
  };

  std::vector<std::string> partial;
  for (int attempt = 0; attempt < kAttempts && partial.empty(); ++attempt) {
    fs::remove(target.Join("big.bin"));
    auto started = Call("PUT", std::string("/object_stores/") + kStore + "/download?confirm=true",
                        {{"objects", {"big.bin"}}, {"abs_dir", target.path()}});
    ASSERT_EQ(started.status, 200) << started.body;
    ASSERT_TRUE(Eventually(kEventuallyBound, "a partial download file or the finished download", [&] {
      return !NamesIn(target.path(), ours).empty() || fs::exists(target.Join("big.bin"));
    }));
    backend_->Kill();
    partial = NamesIn(target.path(), ours);
    if (partial.empty()) {
      StartBackend();
      Connect();
    }
  }
  ASSERT_FALSE(partial.empty()) << "every download finished before the kill";
  EXPECT_FALSE(fs::exists(target.Join("big.bin")));

  StartBackend();
  EXPECT_THAT(NamesIn(target.path(), ours), ::testing::IsEmpty());
  EXPECT_EQ(testsupport::ReadFileText(theirs), "the user's");
  EXPECT_FALSE(fs::exists(target.Join("big.bin")));
}

// A stream backup killed after its new files took the folder's place and
// before the folder with the earlier files was removed, written into the
// database of a stopped backend as such a kill leaves it: the next start
// removes the earlier files, moves the user's file that was in the folder
// back into it, and keeps the new files. A folder that only looks like one
// of ours stays.
TEST_F(LeftoversTest, TheFolderOfABackupsEarlierFilesLeftByAKillIsFinishedAtTheNextStart) {
  testsupport::TempDir destination;
  const fs::path target = fs::path(destination.path()) / "ORDERS";
  const fs::path left = fs::path(destination.path()) / (".zorv-staging-" + base::NewUuidV4());
  const fs::path theirs = fs::path(destination.path()) / (".zorv-staging-" + base::NewUuidV4());
  for (const fs::path& folder : {target, left, theirs}) fs::create_directories(folder);
  for (const char* name : {"backup.json", "stream.tar.s2"}) {
    testsupport::WriteFileText(target / name, std::string("new ") + name);
    testsupport::WriteFileText(left / name, std::string("earlier ") + name);
    testsupport::WriteFileText(theirs / name, "the user's");
  }
  testsupport::WriteFileText(left / "notes.txt", "the user's notes");

  ASSERT_EQ(backend_->Stop(), 0);
  {
    auto db = datastore::SqliteDatastore::Open(folders_->data_dir() + "/db", logging::Logger());
    ASSERT_TRUE(db.ok()) << db.error().message();
    datastore::InFlightWork in_flight(**db, logging::Logger());
    ASSERT_TRUE(in_flight.NoteFolder({left, target, {"stream.tar.s2", "backup.json"}, false}).ok());
  }
  StartBackend();

  EXPECT_FALSE(fs::exists(left));
  std::vector<std::string> names = NamesIn(target, [](const std::string&) { return true; });
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("backup.json", "notes.txt", "stream.tar.s2"));
  EXPECT_EQ(testsupport::ReadFileText(target / "backup.json"), "new backup.json");
  EXPECT_EQ(testsupport::ReadFileText(target / "stream.tar.s2"), "new stream.tar.s2");
  EXPECT_EQ(testsupport::ReadFileText(target / "notes.txt"), "the user's notes");
  EXPECT_EQ(testsupport::ReadFileText(theirs / "backup.json"), "the user's");
  EXPECT_TRUE(Eventually(kEventuallyBound, "the log to tell what became of the folder", [&] {
    return backend_->AppLog().find("finished a staging folder left by the last run") != std::string::npos;
  })) << backend_->AppLog();
}

TEST_F(LeftoversTest, ATemporaryFileOfASaveCutShortByAKillIsRemovedAtTheNextStartAndNeverListed) {
  testsupport::TempDir folder;
  auto created = Api("POST", "/api/testing_client/collections",
                     Json{{"name", "leftovers"}, {"abs_dir", folder.path()}}.dump());
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string collection_id = Json::parse(created.body)["id"];
  const std::string saved = folder.Join("notes.txt");
  // A file of the user's whose name only looks like one of ours.
  const std::string theirs_name = ".draft.txt.tmp-" + base::NewUuidV4();
  testsupport::WriteFileText(folder.Join(theirs_name), "the user's");
  auto ours = [&](const std::string& name) { return name.starts_with(".notes.txt.tmp-"); };
  const std::string body(kLargeSaveSize, 's');
  const std::string save = "/api/testing_client/collections/" + collection_id +
                           "/save_file?relativePath=notes.txt&forceOverride=true&modTime=2024-01-01T00:00:00Z";

  std::vector<std::string> partial;
  for (int attempt = 0; attempt < kAttempts && partial.empty(); ++attempt) {
    testsupport::WriteFileText(saved, "original");
    const uint16_t port = backend_->port();
    auto saving = std::async(std::launch::async, [&body, &save, port] {
      return testsupport::HttpRequest(port, "PUT", save, body).ok();
    });
    ASSERT_TRUE(Eventually(
        kEventuallyBound, "a partial save file or the save's answer",
        [&] {
          return !NamesIn(folder.path(), ours).empty() ||
                 saving.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        },
        std::chrono::milliseconds(1)));
    backend_->Kill();
    saving.wait();
    partial = NamesIn(folder.path(), ours);
    if (partial.empty()) StartBackend();
  }
  ASSERT_FALSE(partial.empty()) << "every save finished before the kill";

  StartBackend();
  EXPECT_THAT(NamesIn(folder.path(), ours), ::testing::IsEmpty());
  EXPECT_EQ(testsupport::ReadFileText(saved), "original");
  EXPECT_EQ(testsupport::ReadFileText(folder.Join(theirs_name)), "the user's");

  auto listed = Api("GET", "/api/testing_client/collections/" + collection_id + "/contents?relativePath=");
  ASSERT_EQ(listed.status, 200) << listed.body;
  std::vector<std::string> names;
  for (const Json& file : Json::parse(listed.body).value("files", Json::array())) names.push_back(file["file_name"]);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre(".gitignore", "collection.zorv.yaml", "notes.txt"));
}

}  // namespace
}  // namespace zorv::leftovers
