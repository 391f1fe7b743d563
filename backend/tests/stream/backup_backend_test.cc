// Stream backups of the running backend against a real nats-server, checked
// by restoring them through the server's own restore request.
#include <nats/nats.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "stream/stream_tools_fixture.h"
#include "support/eventually.h"

namespace zorv::testsupport {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// Binary mode keeps the archive's bytes unchanged. A file that cannot be opened reads as "".
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class BackupTest : public StreamToolsTest {
 protected:
  HttpResponse Backup(const Json& body) {
    return OnConnection("PUT", "/backup-restore/backup-streams", body);
  }
  // Gives 0 for a failed request as well as for an empty stream, so a count above 0 also shows
  // that the stream exists.
  uint64_t Messages(const std::string& stream) {
    auto info = Jsm().Request("STREAM.INFO." + stream);
    return info.ok() ? (*info)["state"]["messages"].get<uint64_t>() : 0;
  }
  // A failed ASSERT leaves only this method, and the calling test goes on; its check of the
  // message count then fails too.
  void Publish(const std::string& subject, int count) {
    natsConnection* nc = Jsm().connection()->raw();
    for (int i = 0; i < count; ++i) {
      const std::string data = "message " + std::to_string(i) + " of the backup test";
      ASSERT_EQ(natsConnection_Publish(nc, subject.c_str(), data.data(), static_cast<int>(data.size())), NATS_OK);
    }
    // These are plain publishes without a stream acknowledgement. The flush shows that the server
    // has received them, not that the stream has stored them, so the test still waits for the
    // count.
    ASSERT_EQ(natsConnection_FlushTimeout(nc, 10000), NATS_OK);
  }
  // The server's restore request: the saved configuration and state first,
  // then the archive in chunks, each acknowledged, then an empty message.
  Json Restore(const std::string& stream, const fs::path& folder) {
    Json saved = Json::parse(ReadFile(folder / "backup.json"));
    auto started = Jsm().Request("STREAM.RESTORE." + stream, saved);
    EXPECT_TRUE(started.ok()) << started.error().message();
    if (!started.ok()) return nullptr;
    // The server chooses this subject for the restore; every chunk and the closing empty message
    // go to it.
    const std::string deliver = (*started)["deliver_subject"];
    const std::string archive = ReadFile(folder / "stream.tar.s2");
    natsConnection* nc = Jsm().connection()->raw();
    constexpr size_t kChunk = 64 * 1024;
    for (size_t at = 0; at < archive.size(); at += kChunk) {
      // The last chunk may be shorter: an archive of 150000 bytes goes out as 65536, 65536 and
      // 18928.
      const size_t n = std::min(kChunk, archive.size() - at);
      // Reset for each chunk, so that a request that fails leaves null to destroy and not the
      // previous message.
      natsMsg* ack = nullptr;
      EXPECT_EQ(natsConnection_Request(&ack, nc, deliver.c_str(), archive.data() + at, static_cast<int>(n), 10000),
                NATS_OK);
      natsMsg_Destroy(ack);
    }
    natsMsg* reply = nullptr;
    // The empty message marks the end of the archive. Its reply carries the result of the whole
    // restore, hence the longer wait of 30 seconds.
    if (natsConnection_Request(&reply, nc, deliver.c_str(), nullptr, 0, 30000) != NATS_OK) return nullptr;
    // Parsing without exceptions: a malformed reply gives a discarded value instead of ending the
    // test with a throw.
    Json answer = Json::parse(std::string(natsMsg_GetData(reply), natsMsg_GetDataLength(reply)), nullptr, false);
    natsMsg_Destroy(reply);
    return answer;
  }
};

TEST_F(BackupTest, TenThousandMessagesRestoreThroughTheServer) {
  CreateStream({{"name", "BIG"}, {"subjects", {"big.>"}}, {"storage", "file"}});
  // Created before the backup so that the snapshot holds a consumer, which the last check looks
  // for after the restore.
  ASSERT_EQ(Jsm().Request("CONSUMER.DURABLE.CREATE.BIG.reader",
                          Json{{"stream_name", "BIG"}, {"config", {{"durable_name", "reader"}, {"ack_policy", "explicit"}}}})
                .status()
                .ok(),
            true);
  Publish("big.orders", 10000);
  ASSERT_TRUE(Eventually(std::chrono::seconds(4), "the stream to hold every message",
                         [&] { return Messages("BIG") >= 10000; }));
  // The wait accepts 10000 or more; this insists on the exact number, which the saved state and
  // the restored stream must match.
  ASSERT_EQ(Messages("BIG"), 10000u);

  TempDir destination;
  HttpResponse done = Backup({{"destination", destination.path()}, {"streams", {"BIG"}}});
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.body, "");
  const fs::path folder = fs::path(destination.path()) / "BIG";
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"backup.json", "stream.tar.s2"}));
  const std::string archive = ReadFile(folder / "stream.tar.s2");
  // The explicit length of 10 keeps the zero bytes, at which a plain C string would end.
  EXPECT_EQ(archive.substr(0, 10), std::string("\xff\x06\x00\x00S2sTwO", 10)) << "S2 stream magic";
  Json saved = Json::parse(ReadFile(folder / "backup.json"));
  EXPECT_EQ(saved["config"]["name"], "BIG");
  EXPECT_EQ(saved["state"]["messages"], 10000);

  // The stream must be gone first, so that what is found afterwards can only come from the backup.
  ASSERT_TRUE(Jsm().Request("STREAM.DELETE.BIG").ok());
  Json restored = Restore("BIG", folder);
  EXPECT_FALSE(restored.contains("error")) << restored;
  // Restore's null result has no "error" member either, so this count is what shows that the
  // messages are back.
  EXPECT_EQ(Messages("BIG"), 10000u);
  EXPECT_TRUE(Jsm().Request("CONSUMER.INFO.BIG.reader").ok()) << "consumers are part of the snapshot";
}

TEST_F(BackupTest, RefusalsBeforeAnyActivity) {
  CreateStream({{"name", "MEM"}, {"subjects", {"mem.>"}}, {"storage", "memory"}});
  CreateStream({{"name", "DISK"}, {"subjects", {"disk.>"}}, {"storage", "file"}});
  TempDir destination;
  const std::string file = destination.Join("plain-file");
  std::ofstream(file) << "x";
  struct Case {
    Json body;
    // Part of the response body as sent. The body is JSON, so quotes around a stream name appear
    // with a backslash before them.
    std::string text;
  } cases[] = {
      {{{"destination", destination.path()}, {"streams", {"MEM"}}}, "no streams found to backup"},
      {{{"destination", destination.path()}, {"streams", {"NOSUCH"}}}, "failed to load stream \\\"NOSUCH\\\": "},
      {{{"destination", destination.path()}, {"streams", {"DISK.>"}}}, "is not a valid stream name"},
      {{{"destination", file}, {"streams", {"DISK"}}}, "backup destination is not a directory"},
      {{{"destination", destination.Join("missing")}, {"streams", {"DISK"}}},
       "backup destination directory not accesible: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump());
    HttpResponse r = Backup(c.body);
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.body.find(c.text), std::string::npos) << r.body;
  }
  // The refused requests that named DISK must not have left a folder for it behind.
  EXPECT_FALSE(fs::exists(destination.Join("DISK")));
  // An unfinished JSON text, sent raw through Call, is a bad request (400), unlike the well-formed
  // requests above that fail with 500.
  EXPECT_EQ(Call("PUT", base_ + "/backup-restore/backup-streams", "[").status, 400);

  // Every file-storage stream when none is named, each in its own folder.
  HttpResponse all = Backup({{"destination", destination.path()}});
  ASSERT_EQ(all.status, 200) << all.body;
  EXPECT_TRUE(fs::exists(fs::path(destination.path()) / "DISK" / "stream.tar.s2"));
  // MEM is left out without an error here, although naming it alone was refused above.
  EXPECT_FALSE(fs::exists(fs::path(destination.path()) / "MEM"));
}

}  // namespace
}  // namespace zorv::testsupport
