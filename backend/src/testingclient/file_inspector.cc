/*
 * Describes one entry of a collection for the editor: a folder, or a file with its kind, whether
 * it looks like text and whether it validates. Inspect resolves the path, looks at the entry
 * without following a final link, and classifies only files that look like text. The collection
 * file is checked as a collection config, other YAML files as manifests, and the rest stay
 * unclassified. A file that fails validation is no failed call: the reason goes into the node's
 * validation_error, and Inspect still succeeds.
 */
#include <re2/re2.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/ascii.h"
#include "platform/regular_file.h"
#include "testingclient/collection_files.h"
#include "testingclient/collection_path.h"
#include "testingclient/validation.h"
#include "testingclient/yaml_document.h"

namespace zorv::testingclient {
namespace {

namespace fs = std::filesystem;

// What one read of a YAML file yields. An error can come together with is_relevant, when the text
// does not parse but still looks like a manifest; document is filled only on success.
struct YamlFileReadResult {
  std::string kind;
  bool is_relevant = false;
  std::string content;
  YAML::Node document;  // read once, validated from here
  std::optional<base::Error> error;
};


// Reads at most limit bytes of a regular file that lies inside the
// collection.
base::Result<std::string> ReadInside(platform::Env& env, const std::string& root, std::string_view relative,
                                     size_t limit) {
  // The path is resolved again for every read, so each one is checked against the collection root
  // by itself.
  auto path = ResolveInside(env, root, relative);
  if (!path.ok()) return path.error();
  auto file = platform::RegularFile::Open(*path, relative);
  if (!file.ok()) return file.error();
  return file->Read(limit);
}

// Text when every byte of the first 1024 is a tab, line feed, carriage
// return or at least 32.
bool IsLikelyTextFile(platform::Env& env, const std::string& root, std::string_view relative) {
  auto head = ReadInside(env, root, relative, kTextTestBytes);
  // A file that cannot be read counts as not text, which also keeps it from being classified. An
  // empty file has no byte to object to and counts as text.
  if (!head.ok()) return false;
  for (unsigned char c : *head) {
    // Bytes from 128 up pass, so UTF-8 text is accepted, while a zero byte marks the file as
    // binary.
    if (c < 32 && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

bool HasYamlFileExt(const std::string& name) {
  const std::string lower = base::AsciiToLower(name);
  return lower.ends_with(".yaml") || lower.ends_with(".yml");
}

bool IsCollectionFileName(const std::string& name) {
  const std::string lower = base::AsciiToLower(name);
  return lower == kCollectionFileName || lower == kCollectionFileNameShort;
}

bool ContainsKindField(const std::string& content) {
  // The key must start its line: "kind: Publish" matches on any line of the text, an indented "
  // kind: Publish" does not. The pattern is compiled once, at the first call.
  static const RE2 kKindLine(R"((?m)^kind:\s*\S)");
  return RE2::PartialMatch(content, kKindLine);
}

YamlFileReadResult CheckYamlRelevanceAndRead(platform::Env& env, const std::string& root, std::string_view relative,
                                             uint64_t size) {
  YamlFileReadResult result;
  // The size is tested before the read, so a large file costs no reading. It is left marked as not
  // relevant, with the error as its only result.
  if (size > kMaxRelevanceReadBytes) {
    result.error = base::Error("file is too large");
    return result;
  }
  auto content = ReadInside(env, root, relative, kMaxRelevanceReadBytes + 1);
  if (!content.ok()) {
    result.error = base::Error::Wrap("failed to read", content.error());
    return result;
  }
  result.content = std::move(*content);
  auto document = LoadYaml(result.content);
  if (!document.ok()) {
    // Without a parsed document the text itself has to tell whether this was meant as a manifest.
    // A manifest with a syntax error thus stays relevant and shows its error, though its kind
    // stays empty.
    result.is_relevant = ContainsKindField(result.content);
    result.error = base::Error::Wrap("yaml parsing failed", document.error());
    return result;
  }
  const YAML::Node kind = MapChild(*document, "kind");
  // A kind that is a list or a map is treated like a missing one, and so is an empty string.
  if (kind.IsDefined() && kind.IsScalar()) result.kind = kind.Scalar();
  result.is_relevant = !result.kind.empty();
  result.document = std::move(*document);
  return result;
}

std::string JoinValidationErrors(const ValidateAndUnmarshalResult& result) {
  std::vector<std::string> parts;
  if (!result.yaml_parse_error.empty()) parts.push_back(result.yaml_parse_error);
  if (!result.general_error.empty()) parts.push_back(result.general_error);
  for (const ValidationError& error : result.validation_errors) {
    // The path is repeated for each message: path "spec" with messages "a" and "b" gives "spec: a;
    // spec: b".
    for (const std::string& message : error.messages) parts.push_back(error.path + ": " + message);
  }
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += "; ";
    text += part;
  }
  return text;
}

void ClassifyCollectionFile(platform::Env& env, const std::string& root, std::string_view relative, FileNode& node) {
  // The name alone decides relevance and kind, before anything is read, so a broken collection
  // file is still shown as one.
  node.is_relevant_file = true;
  node.kind = kCollectionKind;
  auto content = ReadInside(env, root, relative, kMaxRelevanceReadBytes + 1);
  if (!content.ok()) {
    node.validation_error = "failed to read collection file: " + content.error().message();
    return;
  }
  auto config = ValidateAndUnmarshalCollectionConfig(*content);
  if (!config.ok()) {
    node.validation_error = config.error().message();
    return;
  }
  node.is_valid = true;
}

void ClassifyYamlFile(platform::Env& env, const std::string& root, std::string_view relative, uint64_t size,
                      FileNode& node) {
  YamlFileReadResult read = CheckYamlRelevanceAndRead(env, root, relative, size);
  node.is_relevant_file = read.is_relevant;
  if (read.is_relevant) node.kind = read.kind;
  // Relevance and kind are already set here, so a manifest that does not parse keeps its mark
  // beside the error.
  if (read.error.has_value()) {
    node.validation_error = read.error->message();
    return;
  }
  if (!read.is_relevant) {
    // YAML without a kind is some other file of the user's; there is nothing to check it against,
    // so it counts as valid.
    node.is_valid = true;
    return;
  }
  const fs::path absolute(node.absolute_path);
  ValidateAndUnmarshalResult result =
      ValidateLoadedYaml(env, read.document, read.content, absolute.parent_path().string(), absolute.string());
  // The manifest is tested for presence as well as the three error fields, because the name is
  // read through it below.
  const bool invalid = !result.manifest || !result.general_error.empty() || !result.yaml_parse_error.empty() ||
                       !result.validation_errors.empty();
  if (invalid) {
    node.validation_error = JoinValidationErrors(result);
    return;
  }
  node.is_valid = true;
  // The name shown becomes the manifest's own, while file_name keeps the name on disk.
  if (!result.manifest->metadata.name.empty()) node.name = result.manifest->metadata.name;
}

}  // namespace

base::Result<InspectResult> FileInspector::Inspect(const std::string& collection_dir,
                                                   std::string_view relative_path) const {
  // The inner error takes the kind of the failed Stat, so a missing folder can be told from other
  // failures; a root that is no folder is reported as internal.
  if (auto root = env_.Stat(collection_dir); !root.ok() || root->type != platform::FileType::kDirectory) {
    return base::Error::Wrap(
        "failed to open collection root",
        base::Error("open " + collection_dir + ": " + (root.ok() ? "Not a directory" : platform::CauseOf(root.error())),
                    root.ok() ? base::ErrorKind::kInternal : root.error().kind()));
  }
  // Normalized only to find paths that name the root itself: "a/.." becomes "." and is refused
  // like an empty one.
  const fs::path lexical = fs::path(relative_path).lexically_normal();
  if (lexical.empty() || lexical == ".")
    return base::Error("relative path cannot be empty", base::ErrorKind::kInvalidArgument);
  const std::string stat_error = "failed to stat path '" + std::string(relative_path) + "'";
  auto clean = CleanRelativePath(relative_path);
  if (!clean.ok()) return base::Error::Wrap(stat_error, clean.error());
  // A final link is kept so that LinkStat sees the link itself. A link to a folder is therefore
  // reported as a file, and the modification time is the link's own.
  auto resolved = ResolveInside(env_, collection_dir, relative_path, FinalLink::kKeepLink);
  if (!resolved.ok()) return base::Error::Wrap(stat_error, resolved.error());
  auto info = env_.LinkStat(*resolved);
  if (!info.ok()) {
    return base::Error::Wrap(stat_error,
                             base::Error("lstat: " + platform::CauseOf(info.error()), info.error().kind()));
  }

  // Built from the cleaned path and not from the resolved one, so the answer shows the entry under
  // the collection as the user knows it.
  const std::string absolute = (fs::path(collection_dir) / *clean).string();
  const std::string name = clean->filename().string();
  InspectResult result;
  if (info->type == platform::FileType::kDirectory) {
    result.type = "dir";
    result.dir = DirNode{name, std::string(relative_path), absolute};
    return result;
  }
  FileNode node;
  node.name = name;
  node.file_name = name;
  node.relative_path = std::string(relative_path);
  node.absolute_path = absolute;
  node.mod_time = info->modified;
  node.is_editable_in_editor = IsLikelyTextFile(env_, collection_dir, relative_path);
  if (node.is_editable_in_editor) {
    // The collection name is tested first, so that such a file is checked as a collection config
    // even where its extension is a YAML one.
    if (IsCollectionFileName(name)) {
      ClassifyCollectionFile(env_, collection_dir, relative_path, node);
    } else if (HasYamlFileExt(name)) {
      // The size of what a final link points to, not of the link.
      auto followed = ResolveInside(env_, collection_dir, relative_path);
      auto target = followed.ok() ? env_.Stat(*followed) : base::Result<platform::FileInfo>(followed.error());
      // When the target cannot be examined, the size of the entry itself stands in, and the read
      // that follows reports the error.
      const uint64_t size = target.ok() ? target->size : info->size;
      ClassifyYamlFile(env_, collection_dir, relative_path, size, node);
    }
  }
  result.type = "file";
  result.file = std::move(node);
  return result;
}

}  // namespace zorv::testingclient
