/*
 * Reduces an object name to its last element and joins that to an absolute folder, the refusals
 * coming first so that a refused name never yields a path. DownloadPath passes on LocalFileName's
 * error unchanged.
 */
#include "objectstore/download_path.h"

#include "base/ascii.h"

namespace zorv::objectstore {
namespace {

bool IsDriveForm(std::string_view element) {
  if (element.size() < 2 || element[1] != ':') return false;
  char letter = element[0];
  return (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
}

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
    // be refused as below 0x20.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

base::Result<std::string> LocalFileName(std::string_view object_name) {
  size_t cut = object_name.find_last_of("/\\");
  // "a/b\c.txt" gives "c.txt", a name without a separator stays whole, and "photos/" gives an
  // empty element, refused below.
  std::string_view last = cut == std::string_view::npos ? object_name : object_name.substr(cut + 1);
  auto refuse = [&](const std::string& why) {
    return base::Error("object " + base::Quote(object_name) + " cannot be saved as a file: " + why);
  };
  if (last.empty()) return refuse("its name ends with a separator");
  if (last == "." || last == "..") return refuse("its name ends with " + base::Quote(last));
  // On Windows, joining a folder with "C:x" can drop the folder, so such a name must not reach the
  // join.
  if (IsDriveForm(last)) return refuse("its name ends with a drive");
  if (HasControlCharacter(last)) return refuse("its name holds a control character");
  return std::string(last);
}

base::Result<std::filesystem::path> DownloadPath(const std::filesystem::path& folder, std::string_view object_name) {
  if (!folder.is_absolute()) {
    return base::Error("the download folder " + base::Quote(folder.string()) + " is not absolute");
  }
  auto name = LocalFileName(object_name);
  if (!name.ok()) return name.error();
  return folder / *name;
}

}  // namespace zorv::objectstore
