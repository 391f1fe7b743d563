/*
 * Runs a message store on real temporary folders and checks what a new store leaves on disk, how
 * messages read back by start and count, and what a read-only store answers. Messages go in
 * through a writable store, which is closed before a second, read-only store opens the same
 * folder. The last test needs no folder: it encodes one message and decodes the bytes again to see
 * which keys and types were written.
 */
#include "wal/message_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/msgpack.h"
#include "platform/env.h"
#include "support/temp_dir.h"

namespace zorv::wal {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

TEST(MessageStoreTest, NewWritableStoreLeavesEmptyFirstSegmentAndIndex) {
  TempDir dir;
  const fs::path folder = fs::path(dir.path()) / "published_messages";
  auto store = MessageStore::New(platform::Env::Default(), folder, false, logging::Logger());
  ASSERT_TRUE(store.ok()) << store.error().message();
  ASSERT_TRUE((*store)->Close().ok());
  // The published_messages folder is not there beforehand, so opening has to create it. Both files
  // exist from the start, empty, although nothing was appended.
  EXPECT_EQ(fs::file_size(folder / "wal" / "msgs-000000000.wal"), 0u);
  EXPECT_EQ(fs::file_size(folder / "wal" / "msgs.index"), 0u);
}

TEST(MessageStoreTest, MessagesComeBackInOrderAndByRange) {
  TempDir dir;
  auto store = MessageStore::New(platform::Env::Default(), dir.path(), false, logging::Logger());
  ASSERT_TRUE(store.ok());
  for (int i = 0; i < 10; ++i) {
    StoredMessage m;
    m.subject = "s." + std::to_string(i);
    m.data = "payload " + std::to_string(i);
    if (i == 9) {
      m.header = {{"K", {"v1", "v2"}}};
      m.reply = "_INBOX.x";
    }
    ASSERT_TRUE((*store)->Append(m).ok());
  }
  // The second argument is a count, not an end: of the five asked for from index 8, only 8 and 9
  // exist, and the answer is simply shorter.
  auto tail = (*store)->GetMessages(8, 5);
  ASSERT_TRUE(tail.ok()) << tail.error().message();
  ASSERT_EQ(tail->size(), 2u);
  EXPECT_EQ((*tail)[0].subject, "s.8");
  EXPECT_EQ((*tail)[1].data, "payload 9");
  EXPECT_EQ((*tail)[1].header, (MessageHeader{{"K", {"v1", "v2"}}}));
  EXPECT_EQ((*tail)[1].reply, "_INBOX.x");
  // The loop sets no timestamp, yet a positive one must come back.
  EXPECT_GT((*tail)[1].timestamp, 0);
  // A count of zero and a start just past the last index both give an empty list, not an error.
  EXPECT_TRUE((*store)->GetMessages(3, 0)->empty());
  EXPECT_TRUE((*store)->GetMessages(10, 5)->empty());
  ASSERT_TRUE((*store)->Close().ok());

  auto reader = MessageStore::New(platform::Env::Default(), dir.path(), true, logging::Logger());
  ASSERT_TRUE(reader.ok());
  EXPECT_TRUE((*reader)->IsReadOnly());
  EXPECT_EQ((*reader)->GetMessages(0, 100)->size(), 10u);
  EXPECT_EQ((*reader)->Append(StoredMessage{}).error().message(), "WAL is in readonly mode");
}

TEST(MessageStoreTest, ReadOnlyStoreOverAFolderWithoutIndexIsEmpty) {
  TempDir dir;
  auto reader = MessageStore::New(platform::Env::Default(), dir.path(), true, logging::Logger());
  ASSERT_TRUE(reader.ok());
  auto messages = (*reader)->GetMessages(0, 10);
  ASSERT_TRUE(messages.ok());
  EXPECT_TRUE(messages->empty());
}

TEST(MessageStoreTest, RecordFormKeepsKeyOrderAndLeavesOutEmptyHeaderAndReply) {
  StoredMessage m;
  m.subject = "a";
  m.timestamp = 5;
  const std::string bytes = EncodeStoredMessage(m);
  auto decoded = base::DecodeMsgpack(bytes);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->map_keys, (std::vector<std::string>{"subject", "data", "timestamp"}));
  // Data that was never set keeps its key and is written as nil; only header and reply lose their
  // keys.
  EXPECT_EQ(decoded->items[1].type, base::MsgpackValue::Type::kNil);
  // The timestamp is in the fixed signed 64-bit form: 0xd3 and eight bytes.
  EXPECT_EQ(bytes.substr(bytes.size() - 9), std::string("\xd3\0\0\0\0\0\0\0\x05", 9));

  // Setting data to an empty string differs from leaving it unset: the value becomes an empty
  // binary instead of nil.
  m.data = "";
  m.header = {{"h", {"1"}}};
  m.reply = "r";
  auto full = base::DecodeMsgpack(EncodeStoredMessage(m));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full->map_keys, (std::vector<std::string>{"subject", "data", "header", "reply", "timestamp"}));
  EXPECT_EQ(full->items[1].type, base::MsgpackValue::Type::kBinary);
}

}  // namespace
}  // namespace zorv::wal
