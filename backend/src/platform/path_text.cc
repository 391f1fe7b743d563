/*
 * Finds NUL bytes in text bound for system calls; the path overload forwards to the text one.
 */
#include "platform/path_text.h"

#include <string>

#include "base/ascii.h"

namespace zorv::platform {

base::Status CheckNoNul(const std::filesystem::path& path) {
  // native() keeps its full length, so bytes after a NUL are seen.
  return CheckNoNul("path " + base::Quote(path.native()), path.native());
}

base::Status CheckNoNul(std::string_view what, std::string_view text) {
  if (text.find('\0') == std::string_view::npos) return base::Ok();
  return base::Error(std::string(what) + " holds a NUL byte", base::ErrorKind::kInvalidArgument);
}

}  // namespace zorv::platform
