#pragma once

#include <string>
#include <vector>

namespace zorv::testsupport {

// A fresh folder under the system's temporary folder, removed with
// everything in it when the object is destroyed.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "zorv-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string Join(const std::string& name) const;

 private:
  std::string path_;
};

// Whole file as text; "" when it cannot be read.
std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
// The names in a folder, sorted (to see that nothing is left behind); none
// when it does not exist.
std::vector<std::string> FolderNames(const std::string& dir);

}  // namespace zorv::testsupport
