// Uploads and downloads through the routes as activities, against a real
// nats-server with real files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nats/nats.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/base64.h"
#include "connection/jsm.h"
#include "objectstore/names.h"
#include "objectstore/routes_fixture.h"
#include "support/slow_link.h"

namespace zorv::objectstore {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// Adds the two transfer paths and helpers for files below the fixture's temporary folder. The
// paths carry no query, so a test can append "?confirm=true" itself.
class TransfersTest : public ObjectStoreRoutesTest {
 protected:
  std::string Upload() const { return "/object_stores/" + Bucket() + "/upload"; }
  std::string Download() const { return "/object_stores/" + Bucket() + "/download"; }
  std::string WriteFile(const std::string& name, const std::string& data) {
    std::string path = files_.Join(name);
    // Lets a test name a nested file such as "album/2024/c.txt" without making its folders first.
    fs::create_directories(fs::path(path).parent_path());
    testsupport::WriteFileText(path, data);
    return path;
  }
  std::string NewFolder(const std::string& name) {
    std::string path = files_.Join(name);
    // Makes missing parents as well and accepts a folder that is already there.
    fs::create_directories(path);
    return path;
  }
};

TEST_F(TransfersTest, FiftyMebibytesRoundTripWithProgressToTheEnd) {
  MakeStore();
  // 50 MiB is 52428800 bytes, exactly 400 chunks of 131072, so the chunk count checked below has
  // no partial chunk in it.
  const std::string data = TestBytes(50 * 1024 * 1024, 7);
  const std::string file = WriteFile("big.bin", data);

  std::string up = Start(Upload(), {{"abs_filepaths", {file}}});
  Ending uploaded = WaitForEnd(up);
  EXPECT_EQ(uploaded.status.result, activity::kResultSuccess) << uploaded.status.failed_long_message;
  EXPECT_EQ(uploaded.status.type, activity::kObjectStorePutObjects);
  EXPECT_EQ(uploaded.status.title, "Upload of 1 file to bucket " + Bucket());
  EXPECT_EQ(uploaded.status.success_toast_message, "Uploaded 1 file to bucket " + Bucket());
  // Progress is counted in bytes, not in files, so one large file still reports steps between 0
  // and 100.
  EXPECT_EQ(uploaded.status.total_progress_items, data.size());
  EXPECT_EQ(uploaded.status.progress, 100);
  // Checks every update seen, not just the last: counting a chunk twice would push some update
  // above 100.
  EXPECT_LE(uploaded.max_progress, 100);

  json listed = Call("GET", "/object_stores/" + Bucket() + "/objects").Json()["items"][0];
  EXPECT_EQ(listed["size"], data.size());
  EXPECT_EQ(listed["chunks"], 400);  // 128 KiB chunks
  // Compares with a digest computed from the source bytes, so data changed on its way to the store
  // is noticed even before the download.
  EXPECT_EQ(listed["digest"], TestDigest(data));

  const std::string folder = NewFolder("down");
  std::string down = Start(Download(), {{"objects", {"big.bin"}}, {"abs_dir", folder}});
  Ending downloaded = WaitForEnd(down);
  EXPECT_EQ(downloaded.status.result, activity::kResultSuccess) << downloaded.status.failed_long_message;
  EXPECT_EQ(downloaded.status.type, activity::kObjectStoreGetObjects);
  EXPECT_EQ(downloaded.status.title, "Download 1 object from bucket " + Bucket());
  EXPECT_EQ(downloaded.status.success_toast_message, "Download completed");
  EXPECT_EQ(downloaded.status.progress, 100);
  EXPECT_LE(downloaded.max_progress, 100);
  // A plain comparison inside EXPECT_TRUE, since EXPECT_EQ would print both 50 MiB strings on a
  // mismatch.
  EXPECT_TRUE(testsupport::ReadFileText(folder + "/big.bin") == data);
  // Also shows that no temporary file stays beside the finished one.
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"big.bin"});
}

// An upload runs on a thread of its own; when none can start, the request
// is answered with an error and the upload's activity fails. Once threads
// start again, the same upload runs to its end.
TEST_F(TransfersTest, AnUploadWhoseThreadCannotStartFailsAndTheNextOneRuns) {
  MakeStore();
  const std::string file = WriteFile("one.bin", TestBytes(1000));
  // Only the next thread start is refused; the second upload below gets its thread.
  threads_.refusals = 1;
  // Uses Call, as Start would fail the test on any status other than 200.
  Answer refused = Call("PUT", Upload(), json{{"abs_filepaths", {file}}}.dump());
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.Json()["error"],
            "failed to start the upload: thread start refused: Resource temporarily unavailable")
      << refused.body;
  auto ctx = base::Context::WithCancel(base::Context::Background());
  // The refused request answers no activity ID to follow, so the activity is looked up in the
  // first update of a new subscription, which shows the current state.
  auto listed = activities_->Subscribe(ctx, connection_id_)->Next();
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->activities.size(), 1u);
  EXPECT_EQ(listed->activities[0].type, activity::kObjectStorePutObjects);
  EXPECT_EQ(listed->activities[0].result, activity::kResultFail);
  EXPECT_EQ(listed->activities[0].failed_short_message, "failed to start the upload");
  // Ends this subscription before WaitForEnd opens its own.
  ctx->Cancel();

  Ending uploaded = WaitForEnd(Start(Upload(), {{"abs_filepaths", {file}}}));
  EXPECT_EQ(uploaded.status.result, activity::kResultSuccess) << uploaded.status.failed_long_message;
  // This upload is sent without confirmation, so it also shows that the refused attempt stored
  // nothing: an object of that name would have been answered with 400.
  EXPECT_EQ(Call("GET", "/object_stores/" + Bucket() + "/objects").Json()["items"].size(), 1u);
}

TEST_F(TransfersTest, AFolderUploadsFileByFile) {
  MakeStore();
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    // Each file gets its own size and seed (200000 bytes with seed 0, 200001 with seed 1, 200002
    // with seed 2), so mixed-up contents would show in the digests.
    paths.push_back(WriteFile("folder/f" + std::to_string(i) + ".txt", TestBytes(200000 + i, i)));
  }
  std::string id = Start(Upload(), {{"abs_filepaths", paths}});
  Ending ending = WaitForEnd(id);
  EXPECT_EQ(ending.status.result, activity::kResultSuccess) << ending.status.failed_long_message;
  EXPECT_EQ(ending.status.title, "Upload of 3 files to bucket " + Bucket());
  EXPECT_EQ(ending.status.success_toast_message, "Uploaded 3 files to bucket " + Bucket());
  // The subtitle of the last file stays on the ended activity.
  EXPECT_EQ(ending.status.subtitle, "Uploading (3/3) f2.txt...");
  json page = Call("GET", "/object_stores/" + Bucket() + "/objects").Json();
  ASSERT_EQ(page["total"], 3);
  for (int i = 0; i < 3; ++i) {
    // A file given by its own path is stored under its last path part only, so "folder/f0.txt"
    // becomes "f0.txt".
    EXPECT_EQ(page["items"][i]["name"], "f" + std::to_string(i) + ".txt");
    EXPECT_EQ(page["items"][i]["digest"], TestDigest(TestBytes(200000 + i, i)));
  }

  // The same files again: every one is named, nothing starts.
  auto conflict = Call("PUT", Upload(), json{{"abs_filepaths", paths}}.dump());
  // The conflict is found before the transfer begins, so it comes back in the response as 400 and
  // not as a failed activity.
  ASSERT_EQ(conflict.status, 400) << conflict.body;
  json items = conflict.Json()["affected_items"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], json({{"object_name", "f0.txt"}, {"abs_path", paths[0]}}));
  // An activity ID has 36 characters, the length of a UUID in text form. The upload is not awaited
  // here; TearDown joins its thread before deleting the store.
  EXPECT_EQ(Start(Upload() + "?confirm=true", {{"abs_filepaths", paths}}).size(), 36u);
}

// An empty list is a valid upload that ends in success, whereas a download with no objects is
// refused as invalid.
TEST_F(TransfersTest, AnEmptyUploadEndsAtOnce) {
  MakeStore();
  Ending ending = WaitForEnd(Start(Upload(), {{"abs_filepaths", json::array()}}));
  EXPECT_EQ(ending.status.result, activity::kResultSuccess);
  EXPECT_EQ(ending.status.title, "Upload of 0 files to bucket " + Bucket());
  EXPECT_EQ(ending.status.success_toast_message, "Uploaded 0 files to bucket " + Bucket());
  // With zero bytes in total the progress stays at 0, even though the activity succeeded.
  EXPECT_EQ(ending.status.progress, 0);
}

TEST_F(TransfersTest, AChosenFolderUploadsEveryFileBelowItUnderItsRelativePath) {
  MakeStore();
  const std::string album = NewFolder("album");
  WriteFile("album/a.txt", "a");
  WriteFile("album/2024/c.txt", "c");
  WriteFile("album/2024/march/b.txt", TestBytes(300000, 3));
  // Folders without files leave no trace in the store, as objects have names but no folders of
  // their own.
  NewFolder("album/empty/deeper");
  fs::create_symlink("a.txt", album + "/same-as-a");          // a file inside: taken under the link's name
  fs::create_directory_symlink("2024", album + "/again");      // a folder inside: its files are taken once
  ASSERT_EQ(mkfifo((album + "/pipe").c_str(), 0600), 0);        // no file: reading it would wait forever
  const std::string lone = WriteFile("lone.txt", "lone");

  // Mixes a folder and a single file: names below the folder are relative to it, while the file
  // goes by its last path part.
  Ending ending = WaitForEnd(Start(Upload(), {{"abs_filepaths", {album, lone}}}));
  EXPECT_EQ(ending.status.result, activity::kResultSuccess) << ending.status.failed_long_message;
  EXPECT_EQ(ending.status.title, "Upload of 5 files to bucket " + Bucket());
  // The bytes of a.txt, c.txt, b.txt, the link same-as-a and lone.txt: 1 + 1 + 300000 + 1 + 4 =
  // 300007. The link counts with the size of the file it leads to.
  EXPECT_EQ(ending.status.total_progress_items, 1 + 1 + 300000 + 1 + 4u);
  // The given paths are worked through in order, so the lone file is fifth, after the four from
  // the folder.
  EXPECT_EQ(ending.status.subtitle, "Uploading (5/5) lone.txt...");
  json page = Call("GET", "/object_stores/" + Bucket() + "/objects").Json();
  std::vector<std::string> names;
  for (const json& item : page["items"]) names.push_back(item["name"]);
  // No name begins with "again/": the files behind that link appear just once, under "2024/". The
  // pipe is absent as well.
  EXPECT_EQ(names, (std::vector<std::string>{"2024/c.txt", "2024/march/b.txt", "a.txt", "lone.txt", "same-as-a"}));
  EXPECT_EQ(page["items"][1]["digest"], TestDigest(TestBytes(300000, 3)));
  EXPECT_EQ(page["items"][4]["digest"], TestDigest("a"));

  // Again: every file below the folder is named with the file it comes from.
  auto conflict = Call("PUT", Upload(), json{{"abs_filepaths", {album}}}.dump());
  ASSERT_EQ(conflict.status, 400) << conflict.body;
  json items = conflict.Json()["affected_items"];
  // Four and not five, because the lone file is not part of this second request.
  ASSERT_EQ(items.size(), 4u);
  // The answer holds resolved paths, so the expected one is made canonical too; otherwise the test
  // would fail where the temporary folder lies behind a link.
  EXPECT_EQ(items[1], json({{"object_name", "2024/march/b.txt"}, {"abs_path", fs::canonical(album).string() + "/2024/march/b.txt"}}));
}

// Choosing a folder with nothing in it gives the same outcome as an empty list: a successful
// activity over 0 files, not an error.
TEST_F(TransfersTest, AnEmptyFolderUploadsNothing) {
  MakeStore();
  const std::string empty = NewFolder("empty");
  NewFolder("empty/inner");
  Ending ending = WaitForEnd(Start(Upload(), {{"abs_filepaths", {empty}}}));
  EXPECT_EQ(ending.status.result, activity::kResultSuccess);
  EXPECT_EQ(ending.status.title, "Upload of 0 files to bucket " + Bucket());
  EXPECT_EQ(Call("GET", "/object_stores/" + Bucket() + "/objects").Json()["total"], 0);
}

TEST_F(TransfersTest, ALinkLeadingOutOfAChosenFolderRefusesTheUpload) {
  MakeStore();
  const std::string secret = WriteFile("outside/secret.txt", "secret");
  struct Case {
    std::string name;
    std::function<void(const std::string& link)> make;
    std::string text;
  };
  // The links in "climbing" and "broken" are relative and resolve from the folder holding them.
  // From chosen-climbing/deeper, "../../outside/secret.txt" reaches the real file beside the
  // chosen folder, so that case is about leaving the folder and not about a missing target.
  const std::vector<Case> cases = {
      {"to-a-file", [&](const std::string& link) { fs::create_symlink(secret, link); }, "leads out of the folder"},
      {"climbing", [&](const std::string& link) { fs::create_symlink("../../outside/secret.txt", link); },
       "leads out of the folder"},
      {"to-a-folder", [&](const std::string& link) { fs::create_directory_symlink(files_.Join("outside"), link); },
       "leads out of the folder"},
      {"broken", [&](const std::string& link) { fs::create_symlink("nowhere.txt", link); }, "cannot be followed"},
  };
  for (const Case& c : cases) {
    const std::string folder = NewFolder("chosen-" + c.name);
    // A proper file sits next to the link, so an upload that began before the whole folder was
    // checked would leave an object behind.
    WriteFile("chosen-" + c.name + "/deeper/fine.txt", "fine");
    c.make(folder + "/deeper/link");
    auto answer = Call("PUT", Upload(), json{{"abs_filepaths", {folder}}}.dump());
    EXPECT_EQ(answer.status, 500) << c.name << ": " << answer.body;
    const std::string text = answer.Json().value("error", "");
    // Finding the text at position 0 with rfind means that the message starts with it. The quoted
    // path is the folder chosen by the user, and the link is named after it.
    EXPECT_EQ(text.rfind("failed to open file for upload verification \"" + folder + "\": the link \"", 0), 0u)
        << c.name << ": " << text;
    EXPECT_NE(text.find(c.text), std::string::npos) << c.name << ": " << text;
  }
  // Refusal happens before an activity is made, so the first update lists none at all.
  EXPECT_EQ(activities_->Subscribe(base::Context::Background(), connection_id_)->Next()->activities.size(), 0u);
  EXPECT_EQ(Call("GET", "/object_stores/" + Bucket() + "/objects").Json()["total"], 0);
}

TEST_F(TransfersTest, RequestsThatStartNothing) {
  ObjectStore store = MakeStore();
  Put(store, "a.txt", "a");
  const std::string missing = files_.Join("missing.txt");
  struct Case {
    std::string path;
    std::string body;
    int status;
    std::string text;
  };
  // The texts are looked for in the raw JSON body, where quotes are escaped, hence the backslashes
  // in the expected strings. A body that cannot be decoded gives 400; one that decodes but cannot
  // be carried out gives 500. The empty text is found in any body, so that case checks the status
  // only.
  const std::vector<Case> cases = {
      {Upload(), json{{"abs_filepaths", {missing}}}.dump(), 500,
       "failed to open file for upload verification \\\"" + missing + "\\\""},
      {Upload(), "{not json", 400, ""},
      {Upload(), R"({"abs_filepaths": "a"})", 400, "cannot decode abs_filepaths: expected array, got string"},
      {Download(), json{{"objects", json::array()}, {"abs_dir", "/tmp"}}.dump(), 500, "invalid download settings"},
      {Download(), json{{"objects", {"a.txt"}}, {"abs_dir", ""}}.dump(), 500, "invalid download settings"},
      {Download(), json{{"objects", {"nope"}}, {"abs_dir", NewFolder("d")}}.dump(), 500,
       "failed to get object info for \\\"nope\\\""},
      {"/object_stores/NoSuchStore/upload", json{{"abs_filepaths", json::array()}}.dump(), 500,
       "failed to fetch bucket"},
  };
  for (const Case& c : cases) {
    auto answer = Call("PUT", c.path, c.body);
    EXPECT_EQ(answer.status, c.status) << c.body << ": " << answer.body;
    EXPECT_NE(answer.body.find(c.text), std::string::npos) << c.body << ": " << answer.body;
  }
  // Covers all the cases at once: one activity made by any of them would make the count nonzero.
  EXPECT_EQ(activities_->Subscribe(base::Context::Background(), connection_id_)->Next()->activities.size(), 0u);
}

TEST_F(TransfersTest, ADownloadOverAnExistingFileNeedsConfirmation) {
  ObjectStore store = MakeStore();
  // Only the last part of an object's name becomes the file name, so this object lands on
  // down/a.csv and meets the file already there.
  Put(store, "reports/2024/a.csv", "new bytes");
  const std::string folder = NewFolder("down");
  const std::string existing = WriteFile("down/a.csv", "old");
  const json body = {{"objects", {"reports/2024/a.csv"}}, {"abs_dir", folder}};

  auto refused = Call("PUT", Download(), body.dump());
  ASSERT_EQ(refused.status, 400) << refused.body;
  // The object is named in full and the path is the one it would be written to, so the user can
  // tell which file is at stake.
  EXPECT_EQ(refused.Json(), json::parse(R"({"affected_items":[{"object_name":"reports/2024/a.csv","abs_path":")" +
                                        existing + R"("}]})"));
  // An unconfirmed request must leave the old bytes alone.
  EXPECT_EQ(testsupport::ReadFileText(existing), "old");

  Ending ending = WaitForEnd(Start(Download() + "?confirm=true", body));
  EXPECT_EQ(ending.status.result, activity::kResultSuccess) << ending.status.failed_long_message;
  EXPECT_EQ(testsupport::ReadFileText(existing), "new bytes");
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"a.csv"});
}

// Both "/" and "\" count as separators, on any platform, and just the part after the last one is
// used: "../../x" is saved as "x" and "..\..\y" as "y".
TEST_F(TransfersTest, NamesThatClimbAreSavedInsideTheFolder) {
  ObjectStore store = MakeStore();
  Put(store, "../../x", "climb");
  Put(store, "..\\..\\y", "back");
  Put(store, "..", "dots");
  // Two levels deep on purpose: "../../x" followed literally from nested/down would land in the
  // temporary folder itself, where the listings below would reveal it.
  const std::string folder = NewFolder("nested/down");
  Ending ending = WaitForEnd(Start(Download(), {{"objects", {"../../x", "..\\..\\y"}}, {"abs_dir", folder}}));
  EXPECT_EQ(ending.status.result, activity::kResultSuccess) << ending.status.failed_long_message;
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(testsupport::ReadFileText(folder + "/x"), "climb");
  EXPECT_EQ(FilesIn(files_.Join("nested")), std::vector<std::string>{"down"});
  EXPECT_EQ(FilesIn(files_.path()), std::vector<std::string>{"nested"});

  // Nothing usable as a file name remains of "..", so the request is refused as a whole instead of
  // getting a made-up name.
  auto refused = Call("PUT", Download(), json{{"objects", {".."}}, {"abs_dir", folder}}.dump());
  EXPECT_EQ(refused.status, 500) << refused.body;
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"x", "y"}));
}

// Swaps one stored chunk for a copy with a flipped bit. Subject, size and order of the chunks stay
// the same, so just the digest can reveal it.
TEST_F(TransfersTest, ACorruptedChunkFailsTheDownloadAndLeavesNoFile) {
  ObjectStore store = MakeStore();
  ObjectInfo put = Put(store, "x.bin", TestBytes(300000));
  const std::string chunks = ChunkSubject(Bucket(), put.nuid);
  // Asks for the last message on the object's chunk subject. It has to be the last, since the copy
  // published later is appended to the stream; replacing an earlier chunk would also change the
  // order.
  auto last = jsm_->Request("STREAM.MSG.GET." + StreamName(Bucket()), nlohmann::json{{"last_by_subj", chunks}});
  ASSERT_TRUE(last.ok()) << last.error().message();
  // The server's JSON answer carries the message data as Base64.
  std::string bytes = *base::Base64Decode((*last)["message"].value("data", ""));
  bytes[100] ^= 0x01;
  // Without this deletion the object would have one chunk too many and could fail for its size
  // instead of its digest.
  ASSERT_TRUE(jsm_->Request("STREAM.MSG.DELETE." + StreamName(Bucket()), nlohmann::json{{"seq", (*last)["message"]["seq"]}}).ok());
  natsMsg* reply = nullptr;
  // Sent as a request, not a plain publish, so that the reply confirms the stream has stored the
  // copy before the download begins.
  ASSERT_EQ(natsConnection_Request(&reply, conn_->raw(), chunks.c_str(), bytes.data(), static_cast<int>(bytes.size()),
                                   5000),
            NATS_OK);
  // A refused publish is answered as well, with an "error" in the reply, so NATS_OK alone proves
  // nothing.
  EXPECT_EQ(std::string(natsMsg_GetData(reply), natsMsg_GetDataLength(reply)).find("error"), std::string::npos);
  natsMsg_Destroy(reply);

  const std::string folder = NewFolder("down");
  Ending ending = WaitForEnd(Start(Download(), {{"objects", {"x.bin"}}, {"abs_dir", folder}}));
  EXPECT_EQ(ending.status.result, activity::kResultFail);
  EXPECT_EQ(ending.status.failed_short_message, "Download error");
  EXPECT_NE(ending.status.failed_long_message.find("failed to download object \"x.bin\""), std::string::npos)
      << ending.status.failed_long_message;
  EXPECT_NE(ending.status.failed_long_message.find("digest"), std::string::npos) << ending.status.failed_long_message;
  // The digest is known only after the last byte, so data already received has to be discarded,
  // not left under the object's name.
  EXPECT_TRUE(FilesIn(folder).empty());
}

// A download onto a disk that fills up: the activity fails with the disk's
// reason, and the folder holds what it held before (no part of the object,
// no temporary file), whether the object was new there or was to replace a
// file; nothing is left written down for the next start either.
TEST_F(TransfersTest, ADownloadOntoAFullDiskFailsAndLeavesTheFolderAsItWas) {
  ObjectStore store = MakeStore();
  Put(store, "x.bin", TestBytes(300000));
  struct Case {
    const char* name;
    const char* existing;  // the file there before; null: none
  };
  for (const Case& c : {Case{"a new file", nullptr}, Case{"replacing a file", "kept as it was"}}) {
    SCOPED_TRACE(c.name);
    const std::string folder = NewFolder(c.name);
    if (c.existing) WriteFile(std::string(c.name) + "/x.bin", c.existing);
    // Set after the folder and the old file are made, and only for the transfer, so that the
    // failure comes from the object's data.
    disk_.full = true;
    // Confirmation is needed for the replacing case, which would otherwise be refused with 400
    // before anything is written; for the new file it changes nothing.
    Ending ending = WaitForEnd(Start(Download() + "?confirm=true", {{"objects", {"x.bin"}}, {"abs_dir", folder}}));
    disk_.full = false;
    EXPECT_EQ(ending.status.result, activity::kResultFail);
    EXPECT_EQ(ending.status.failed_short_message, "Download error");
    // The message is built from the outside in: the object, the step and then the file write. Its
    // beginning is compared exactly, while the file's path, which varies, is left out.
    EXPECT_THAT(ending.status.failed_long_message,
                StartsWith("failed to download object \"x.bin\": cannot get object \"x.bin\": cannot write the "
                           "object's data: cannot write file "));
    EXPECT_THAT(ending.status.failed_long_message, HasSubstr("No space left on device"));
    if (c.existing) {
      EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"x.bin"});
      // The old content must survive, which rules out truncating the target before the new bytes
      // are complete.
      EXPECT_EQ(testsupport::ReadFileText(folder + "/x.bin"), c.existing);
    } else {
      EXPECT_TRUE(FilesIn(folder).empty());
    }
    auto written_down = connected_.in_flight().TempFiles();
    ASSERT_TRUE(written_down.ok());
    EXPECT_TRUE(written_down->empty());
  }
}

TEST_F(TransfersTest, AnAbortMidTransferEndsAsAbortedAndKeepsNoPartialFile) {
  ObjectStore store = MakeStore();
  constexpr int kObjects = 8;
  std::vector<std::string> names;
  for (int i = 0; i < kObjects; ++i) {
    names.push_back("part-" + std::to_string(i));
    // The index is the seed, so each object has contents of its own and a file saved under the
    // wrong name would be noticed. These puts use the direct connection and are not slowed down.
    Put(store, names.back(), TestBytes(4 * 1024 * 1024, i));
  }
  // The download goes over a link whose answers arrive late: each object
  // costs it round trips, so it is still under way whatever the machine's
  // load when the first progress is reported.
  auto link = testsupport::SlowLink::Start(server_->client_port(), std::chrono::milliseconds(20));
  ASSERT_TRUE(link.ok()) << link.error().message();
  // Replaces the fixture's connection ID, so the requests and subscriptions that follow, including
  // those in Start and WaitForEnd, use the slow link.
  connection_id_ = connected_.AddConnection((*link)->url(), "app", "app-secret", "objects over a slow link");
  ASSERT_FALSE(connection_id_.empty());
  const std::string folder = NewFolder("down");
  std::string id = Start(Download(), {{"objects", names}, {"abs_dir", folder}});
  // Abort as soon as the download is under way: some bytes moved, not all.
  std::string aborted_at;
  Ending ending = WaitForEnd(id, [&](const activity::ActivityStatus& status) {
    // The recorded subtitle keeps later updates from aborting again, and the bounds on progress
    // leave out both an untouched and a completed download.
    if (aborted_at.empty() && status.result.empty() && status.progress > 0 && status.progress < 100) {
      aborted_at = status.subtitle;
      EXPECT_TRUE(activities_->AbortActivity(id).ok());
    }
  });
  // Stops here if no abort took place, since the position below is read from this subtitle.
  ASSERT_FALSE(aborted_at.empty()) << "the download ended before it could be aborted";
  StopRoutes();  // joins the task: whatever it did after the abort is done
  EXPECT_EQ(ending.status.result, activity::kResultAbort);
  // Read again after the join: a task that finished late must not have replaced the abort with a
  // success.
  auto final = activities_->Subscribe(base::Context::Background(), connection_id_)->Next();
  ASSERT_TRUE(final.has_value());
  ASSERT_EQ(final->activities.size(), 1u);
  EXPECT_EQ(final->activities[0].result, activity::kResultAbort);
  EXPECT_LT(final->activities[0].progress, 100);

  // "Downloading (i/8) part-<i-1>...": at most that object and the next
  // can have been written; every file present is whole, none temporary.
  int position = std::stoi(aborted_at.substr(aborted_at.find('(') + 1));
  std::vector<std::string> files = FilesIn(folder);
  EXPECT_LE(files.size(), static_cast<size_t>(position + 1)) << aborted_at;
  EXPECT_LT(files.size(), static_cast<size_t>(kObjects));
  for (const auto& file : files) {
    // A temporary file under any other kind of name fails here, before its name is read as a
    // number.
    ASSERT_EQ(file.rfind("part-", 0), 0u) << file;
    // The digits after "part-" are the seed the object was made with, so "part-5" is compared with
    // the bytes of seed 5.
    int i = std::stoi(file.substr(5));
    EXPECT_TRUE(testsupport::ReadFileText(folder + "/" + file) == TestBytes(4 * 1024 * 1024, i)) << file;
  }
}

}  // namespace
}  // namespace zorv::objectstore
