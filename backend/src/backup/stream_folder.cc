/*
 * Turns a stream name into its folder directly below the destination. StreamFolder repeats the
 * name check itself, so it does not depend on the caller, and then takes the existing folder or
 * creates one.
 */
#include "backup/stream_folder.h"

#include <string>

#include "base/ascii.h"

namespace zorv::backup {

base::Status CheckFolderName(std::string_view name) {
  bool clean = !name.empty() && name != "." && name != "..";
  for (char c : name) {
    // Without the cast, bytes from 0x80 could be negative and count as control characters, which
    // would refuse UTF-8 names.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) clean = false;
  }
  if (clean) return base::Ok();
  return base::Error("stream name " + base::Quote(std::string(name)) + " cannot be used as a folder name",
                     base::ErrorKind::kInvalidArgument);
}

base::Result<std::filesystem::path> StreamFolder(platform::Env& env, const std::filesystem::path& destination,
                                                 std::string_view stream_name) {
  if (base::Status invalid = CheckFolderName(stream_name); !invalid.ok()) return invalid.error();
  std::filesystem::path folder = destination / std::string(stream_name);
  // Any failure here is taken as a free name; if the cause was another one, creating the folder
  // reports it.
  if (auto taken = env.LinkStat(folder); taken.ok()) {
    if (taken->type == platform::FileType::kDirectory) return folder;
    return base::Error(base::Quote(folder.string()) + " exists and is not a folder");
  }
  if (base::Status made = env.CreateDirectories(folder); !made.ok()) {
    return base::Error("cannot create the backup folder " + base::Quote(folder.string()) + ": " +
                       platform::CauseOf(made.error()));
  }
  return folder;
}

}  // namespace zorv::backup
