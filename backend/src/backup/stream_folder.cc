#include "backup/stream_folder.h"

#include <string>
#include <system_error>

#include "base/ascii.h"

namespace zorv::backup {

base::Status CheckFolderName(std::string_view name) {
  bool clean = !name.empty() && name != "." && name != "..";
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) clean = false;
  }
  if (clean) return base::Ok();
  return base::Error("stream name " + base::Quote(std::string(name)) + " cannot be used as a folder name",
                     base::ErrorKind::kInvalidArgument);
}

base::Result<std::filesystem::path> StreamFolder(const std::filesystem::path& destination,
                                                 std::string_view stream_name) {
  if (base::Status invalid = CheckFolderName(stream_name); !invalid.ok()) return invalid.error();
  std::filesystem::path folder = destination / std::string(stream_name);
  std::error_code ec;
  const auto taken = std::filesystem::symlink_status(folder, ec);
  if (std::filesystem::exists(taken)) {
    if (std::filesystem::is_directory(taken)) return folder;
    return base::Error(base::Quote(folder.string()) + " exists and is not a folder");
  }
  std::filesystem::create_directory(folder, ec);
  if (ec) return base::Error("cannot create the backup folder " + base::Quote(folder.string()) + ": " + ec.message());
  return folder;
}

}  // namespace zorv::backup
