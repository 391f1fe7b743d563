// The log on a disk that fills up, through an environment whose files stop
// taking bytes on demand (a real full disk cannot be had here).
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "support/temp_dir.h"
#include "wal/wal.h"

namespace zorv::wal {
namespace {

// Writes half of what it is given and then fails, as a disk does that
// runs out of room in the middle of a write.
class FillingFile : public platform::WritableFile {
 public:
  FillingFile(std::unique_ptr<platform::WritableFile> file, const std::atomic<bool>& full)
      : file_(std::move(file)), full_(full) {}
  base::Status Append(std::string_view data) override {
    if (!full_) return file_->Append(data);
    (void)file_->Append(data.substr(0, data.size() / 2));
    return base::Error("write: No space left on device");
  }
  base::Status Sync() override {
    if (full_) return base::Error("fsync: No space left on device");
    return file_->Sync();
  }
  base::Status Close() override { return file_->Close(); }

 private:
  std::unique_ptr<platform::WritableFile> file_;
  const std::atomic<bool>& full_;
};

class FullDiskEnv : public platform::EnvWrapper {
 public:
  FullDiskEnv() : EnvWrapper(platform::Env::Default()) {}
  base::Result<std::unique_ptr<platform::WritableFile>> OpenWritable(const std::filesystem::path& path,
                                                                     platform::OpenMode open,
                                                                     std::filesystem::perms mode) override {
    auto file = target().OpenWritable(path, open, mode);
    if (!file.ok()) return file.error();
    return std::unique_ptr<platform::WritableFile>(new FillingFile(std::move(file).value(), full));
  }
  std::atomic<bool> full{false};
};

// A record is larger than the write buffer, so that it goes to the file at once.
constexpr int64_t kSmallBuffer = 8;

TEST(WalFullDiskTest, AFailedAppendIsReportedAndNothingIsWrittenAfterItUntilReopened) {
  testsupport::TempDir dir;
  FullDiskEnv env;
  auto opened = Wal::New(dir.path(), "msgs", kSmallBuffer, kCompressionNone, logging::Logger(), kMaxSegmentSize, env);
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
    auto again = Wal::New(dir.path(), "msgs", kSmallBuffer, kCompressionNone, logging::Logger());
    ASSERT_TRUE(again.ok()) << again.error().message();
    auto index = (*again)->Append("third record");
    ASSERT_TRUE(index.ok()) << index.error().message();
    EXPECT_EQ(*index, 1u);
    ASSERT_TRUE((*again)->Close().ok());
  }
  auto reader = Wal::NewReadOnly(dir.path(), "msgs", logging::Logger());
  auto entries = reader->GetEntries(0, 5);
  ASSERT_TRUE(entries.ok()) << entries.error().message();
  EXPECT_EQ(*entries, (std::vector<std::string>{"first record", "third record"}));
}

}  // namespace
}  // namespace zorv::wal
