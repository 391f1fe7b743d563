/*
 * Probes the login shell with a throwaway HOME whose .profile the test writes, so the outcome
 * follows from that profile and not from the account running the tests. One profile prints text
 * and extends PATH, the other exits early.
 */
#include "platform/user_environment.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace zorv::platform {
namespace {

TEST(GetUserEnvironmentTest, ReadsPathFromTheLoginShellProfile) {
  testsupport::TempDir home;
  // A profile that talks before setting the path must not confuse the probe.
  testsupport::WriteFileText(home.Join(".profile"), "echo welcome\nPATH=\"/opt/zorv-profile/bin:$PATH\"\n");
  const Environment env = {{"HOME", home.path()}, {"PATH", "/usr/bin:/bin"}};
  auto user = GetUserEnvironment(env);
  ASSERT_TRUE(user.ok()) << user.error().message();
  EXPECT_EQ(user->shell_path, "/bin/sh");
  // The profile puts its folder in front of the old PATH, so rfind at position 0 proves both that
  // it ran and that "welcome" did not leak into the value.
  EXPECT_EQ(user->env_path.rfind("/opt/zorv-profile/bin:", 0), 0u) << user->env_path;
  EXPECT_EQ(user->env_path.find('\n'), std::string::npos);
}

TEST(GetUserEnvironmentTest, FailingProfileIsReportedWithContext) {
  testsupport::TempDir home;
  testsupport::WriteFileText(home.Join(".profile"), "exit 7\n");
  auto user = GetUserEnvironment({{"HOME", home.path()}, {"PATH", "/usr/bin:/bin"}});
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error().message(), "failed to get PATH from the user's shell: exit status 7");
}

}  // namespace
}  // namespace zorv::platform
