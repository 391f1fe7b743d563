// The names of the backend's temporary files, which listings of the user's
// folders leave out.
#include "platform/temp_files.h"

#include <gtest/gtest.h>

#include <string>

namespace zorv::platform {
namespace {

TEST(TempFileNames, TheWritersNamesAreKnownAsTemporary) {
  const std::filesystem::path final_path = "/data/collection/publish.yaml";
  const std::filesystem::path replacement = ReplacementTempPath(final_path);
  const std::filesystem::path download = DownloadTempPath(final_path, "Ab3xYz09");
  EXPECT_EQ(replacement.parent_path(), final_path.parent_path());
  EXPECT_EQ(replacement.filename().string().rfind(".publish.yaml.tmp-", 0), 0u) << replacement;
  EXPECT_NE(ReplacementTempPath(final_path), replacement);
  EXPECT_EQ(download, "/data/collection/.zorv-download-Ab3xYz09.part");
  EXPECT_TRUE(IsTempFileName(replacement.filename().string()));
  EXPECT_TRUE(IsTempFileName(download.filename().string()));
}

TEST(TempFileNames, OtherNamesAreNot) {
  const char* names[] = {
      "publish.yaml",
      ".hidden.yaml",
      "publish.yaml.tmp-0b6f1a52-3c1d-4e8a-9f3e-2a7b5c4d6e8f",  // no leading dot
      "..tmp-0b6f1a52-3c1d-4e8a-9f3e-2a7b5c4d6e8f",             // no name before the marker
      ".publish.yaml.tmp-not-a-uuid",
      ".publish.yaml.tmp-0b6f1a52-3c1d-4e8a-9f3e-2a7b5c4d6e8",  // one digit short
      ".zorv-download-.part",
      ".zorv-download-ab_c.part",
      ".zorv-download-abc.partial",
      "zorv-download-abc.part",
      "notes.part",
  };
  for (const char* name : names) EXPECT_FALSE(IsTempFileName(name)) << name;
}

}  // namespace
}  // namespace zorv::platform
