// The log on a disk that fills up, through an environment whose files stop
// taking bytes on demand (a real full disk cannot be had here).
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "support/failing_env.h"
#include "support/temp_dir.h"
#include "wal/wal.h"

namespace zorv::wal {
namespace {

// A record is larger than the write buffer, so that it goes to the file at once.
constexpr int64_t kSmallBuffer = 8;

TEST(WalFullDiskTest, AFailedAppendIsReportedAndNothingIsWrittenAfterItUntilReopened) {
  testsupport::TempDir dir;
  testsupport::FullDiskEnv env;
  auto opened = Wal::New(env, dir.path(), "msgs", kSmallBuffer, kCompressionNone, logging::Logger());
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  auto& wal = *opened;
  ASSERT_TRUE(wal->Append("first record").ok());
  ASSERT_TRUE(wal->Sync().ok());

  env.full = true;
  auto failed = wal->Append("second record");
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message().find("No space left on device"), std::string::npos) << failed.error().message();
  // The failed record is not there, not even in the cache of recent records.
  EXPECT_EQ(wal->Read(1).error().kind(), base::ErrorKind::kNotFound);

  // Room again: the half-written record still lies in the segment, so the
  // log takes nothing more rather than writing after it.
  env.full = false;
  auto after = wal->Append("third record");
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().message().rfind("WAL stopped after a failed write", 0), 0u) << after.error().message();
  EXPECT_FALSE(wal->Sync().ok());
  EXPECT_FALSE(wal->Flush().ok());
  EXPECT_FALSE(wal->Close().ok());
  wal.reset();

  // Reopened, the log ends at its last whole record and goes on from there.
  {
    auto again =
        Wal::New(platform::Env::Default(), dir.path(), "msgs", kSmallBuffer, kCompressionNone, logging::Logger());
    ASSERT_TRUE(again.ok()) << again.error().message();
    auto index = (*again)->Append("third record");
    ASSERT_TRUE(index.ok()) << index.error().message();
    EXPECT_EQ(*index, 1u);
    ASSERT_TRUE((*again)->Close().ok());
  }
  auto reader = Wal::NewReadOnly(platform::Env::Default(), dir.path(), "msgs", logging::Logger());
  auto entries = reader->GetEntries(0, 5);
  ASSERT_TRUE(entries.ok()) << entries.error().message();
  EXPECT_EQ(*entries, (std::vector<std::string>{"first record", "third record"}));
}

}  // namespace
}  // namespace zorv::wal
