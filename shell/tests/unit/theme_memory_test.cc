/*
 * Checks that a stored theme outlives the object that stored it, and that a value other than light
 * or dark is neither written nor returned. Results are read back through fresh ThemeMemory
 * objects, so they come from the file in a temporary folder that is cleared around each test.
 */
#include "platform/theme_memory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zorv::shell_platform {
namespace {

namespace fs = std::filesystem;

class ThemeMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zorv-theme-memory-" + std::to_string(getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path File() const { return dir_ / "config" / "shell-theme"; }

  fs::path dir_;
};

TEST_F(ThemeMemoryTest, KeepsLightOrDarkAcrossInstancesAndRefusesOthers) {
  ThemeMemory memory(File());
  EXPECT_EQ(memory.Load(), std::nullopt) << "nothing kept yet";
  // Store returns an optional error, so no value means success. The loop ends on dark, which the
  // last check expects to find untouched.
  for (const char* theme : {"light", "dark"}) {
    EXPECT_FALSE(memory.Store(theme).has_value()) << theme;
    EXPECT_EQ(ThemeMemory(File()).Load(), theme);
  }
  for (const char* other : {"", "Dark", "blue", "dark\nlight"}) {
    auto error = memory.Store(other);
    ASSERT_TRUE(error.has_value()) << other;
    EXPECT_EQ(error->message(), "the theme must be light or dark");
  }
  EXPECT_EQ(memory.Load(), "dark") << "a refused theme changes nothing";
}

TEST_F(ThemeMemoryTest, AFileHoldingSomethingElseKeepsNothing) {
  fs::create_directories(File().parent_path());
  std::ofstream(File()) << "purple\n";
  EXPECT_EQ(ThemeMemory(File()).Load(), std::nullopt);
}

}  // namespace
}  // namespace zorv::shell_platform
