/*
 * Checks how the process's soft limit on open files is raised, reading the result back from the
 * system as well as from the return value. The limit belongs to the whole process, so RestoreLimit
 * has to be created before the first change.
 */
#include "platform/open_files.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace zorv::platform {
namespace {

rlim_t SoftLimit() {
  rlimit limit{};
  EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  return limit.rlim_cur;
}

// Gives the process back the limit it had.
class RestoreLimit {
 public:
  RestoreLimit() { EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0); }
  // Runs on an early return from a failed ASSERT too, so later tests do not inherit a changed
  // limit.
  ~RestoreLimit() { EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &saved_), 0); }
  const rlimit& saved() const { return saved_; }

 private:
  rlimit saved_{};
};

TEST(OpenFilesTest, RaisesTheSoftLimitUpToTheHardLimitAndNeverLowersIt) {
  RestoreLimit restore;
  rlimit limit = restore.saved();
  // An unprivileged process cannot go above its hard limit, so 512 would be out of reach here.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 512) GTEST_SKIP() << "hard limit " << limit.rlim_max;
  limit.rlim_cur = 256;  // as a desktop session may start the backend
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

  auto raised = RaiseOpenFileLimit(512);
  ASSERT_TRUE(raised.ok()) << raised.error().message();
  EXPECT_EQ(*raised, 512u);
  EXPECT_EQ(SoftLimit(), 512u);

  // Asking for less than the current 512 succeeds and changes nothing.
  auto kept = RaiseOpenFileLimit(300);
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(*kept, 512u);
  EXPECT_EQ(SoftLimit(), 512u);

  if (limit.rlim_max != RLIM_INFINITY) {
    // One more than the hard limit is not an error: the result is the hard limit itself.
    auto capped = RaiseOpenFileLimit(static_cast<uint64_t>(limit.rlim_max) + 1);
    ASSERT_TRUE(capped.ok());
    EXPECT_EQ(*capped, static_cast<uint64_t>(limit.rlim_max));
    EXPECT_EQ(SoftLimit(), limit.rlim_max);
  }
}

}  // namespace
}  // namespace zorv::platform
