/*
 * Builds the names of temporary files beside their final path and recognises those names again in
 * listings. The builders and the recognisers share the same marker constants, so a change to
 * either form has to be made on both sides. It also supplies a registry that accepts every note
 * and records nothing.
 */
#include "platform/temp_files.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "base/uuid.h"

namespace zorv::platform {
namespace {

constexpr std::string_view kReplacementMarker = ".tmp-";
constexpr size_t kUuidLength = 36;
constexpr std::string_view kDownloadPrefix = ".zorv-download-";
constexpr std::string_view kDownloadSuffix = ".part";

// Reports success for each note, so a writer that must not create a file after a failed Note still
// goes ahead.
class Unrecorded : public TempFileRegistry {
 public:
  base::Status Note(const std::filesystem::path&) override { return base::Ok(); }
  void Forget(const std::filesystem::path&) override {}
  base::Status NoteFolder(const StagedFolder&) override { return base::Ok(); }
  void ForgetFolder(const std::filesystem::path&) override {}
};

bool IsReplacementTempName(std::string_view name) {
  // "." + at least one character of the final name + ".tmp-" + uuid
  if (name.size() < 2 + kReplacementMarker.size() + kUuidLength || name.front() != '.') return false;
  const std::string_view uuid = name.substr(name.size() - kUuidLength);
  const std::string_view marker = name.substr(name.size() - kUuidLength - kReplacementMarker.size(),
                                              kReplacementMarker.size());
  return marker == kReplacementMarker && base::IsHyphenatedUuid(uuid);
}

bool IsDownloadTempName(std::string_view name) {
  // Prefix and suffix take 15 + 5 characters, so 21 is the shortest match and the unique part is
  // never empty.
  if (name.size() <= kDownloadPrefix.size() + kDownloadSuffix.size()) return false;
  if (!name.starts_with(kDownloadPrefix) || !name.ends_with(kDownloadSuffix)) return false;
  const std::string_view unique =
      name.substr(kDownloadPrefix.size(), name.size() - kDownloadPrefix.size() - kDownloadSuffix.size());
  // The cast matters because isalnum is undefined for a negative char, which UTF-8 bytes can be.
  return std::all_of(unique.begin(), unique.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

}  // namespace

TempFileRegistry& UnrecordedTempFiles() {
  static Unrecorded unrecorded;
  return unrecorded;
}

std::filesystem::path ReplacementTempPath(const std::filesystem::path& final_path) {
  return final_path.parent_path() /
         ("." + final_path.filename().string() + std::string(kReplacementMarker) + base::NewUuidV4());
}

// IsTempFileName recognises the result only when unique is non-empty and purely alphanumeric; this
// is not checked here.
std::filesystem::path DownloadTempPath(const std::filesystem::path& final_path, std::string_view unique) {
  return final_path.parent_path() / (std::string(kDownloadPrefix) + std::string(unique) + std::string(kDownloadSuffix));
}

bool IsTempFileName(std::string_view name) { return IsReplacementTempName(name) || IsDownloadTempName(name); }

}  // namespace zorv::platform
