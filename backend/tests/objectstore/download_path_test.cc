/*
 * Pins how an object name becomes a local file path. LocalFileName keeps what follows the last
 * slash or backslash and refuses a remainder that is empty, a dot name, drive-like or holding a
 * control character. DownloadPath joins that last element to a folder, so a climbing name cannot
 * leave it.
 */
#include "objectstore/download_path.h"

#include <gtest/gtest.h>

#include <string>

namespace zorv::objectstore {
namespace {

TEST(DownloadPathTest, TakesTheLastElementOfTheName) {
  struct Case {
    std::string object_name;
    std::string file_name;
  };
  const Case cases[] = {
      {"a.csv", "a.csv"},
      {"reports/2024/a.csv", "a.csv"},
      {"reports\\2024\\a.csv", "a.csv"},
      {"mixed/dir\\b.bin", "b.bin"},
      {"../../x", "x"},
      {"..\\..\\x", "x"},
      {"/etc/passwd", "passwd"},
      {"C:\\Windows\\win.ini", "win.ini"},
      {"..x", "..x"},
      {"name with spaces.txt", "name with spaces.txt"},
      {"\xc3\xa9t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9.txt"},
  };
  for (const auto& c : cases) {
    auto name = LocalFileName(c.object_name);
    ASSERT_TRUE(name.ok()) << c.object_name << ": " << name.error().message();
    EXPECT_EQ(*name, c.file_name) << c.object_name;
  }
}

TEST(DownloadPathTest, RefusesNamesWithoutAUsableLastElement) {
  // The explicit length 3 keeps the zero byte in the string; built from the bare literal it would
  // end at "a", which is a usable name.
  const std::string refused[] = {
      "",
      "dir/",
      "dir\\",
      "..",
      "a/..",
      "a\\..",
      ".",
      "a/.",
      "C:",
      "c:x",
      "d/C:x",
      "a\\Z:",
      std::string("a\0b", 3),
      "tab\there",
      "line\n",
  };
  for (const auto& name : refused) {
    auto result = LocalFileName(name);
    EXPECT_FALSE(result.ok()) << "accepted \"" << name << "\" as " << (result.ok() ? *result : "");
  }
  EXPECT_NE(LocalFileName("a/..").error().message().find("\"a/..\""), std::string::npos);
}

TEST(DownloadPathTest, StaysInsideAnAbsoluteFolder) {
  auto path = DownloadPath("/home/user/downloads", "../../x");
  ASSERT_TRUE(path.ok()) << path.error().message();
  EXPECT_EQ(path->string(), "/home/user/downloads/x");
  EXPECT_EQ(path->parent_path().string(), "/home/user/downloads");

  // The folder has to be absolute, and a name that LocalFileName refuses fails here too.
  EXPECT_FALSE(DownloadPath("downloads", "x").ok());
  EXPECT_FALSE(DownloadPath("/home/user/downloads", "x/..").ok());
}

}  // namespace
}  // namespace zorv::objectstore
