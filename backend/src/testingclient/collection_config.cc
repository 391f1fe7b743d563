/*
 * Finds, reads, checks, creates and renames a collection's configuration file, and saves manifests
 * into the collection's folder. A full read goes from FindCollectionFile through ReadWholeFile and
 * LoadYaml to the schema check, and DecodeConfig runs only after that check has passed.
 * Configuration and manifest writes resolve their target with ResolveInside, take the lock of the
 * resolved path and then write through the temporary-file registry. The service holds env, the
 * registry and the locks by reference, so all three must outlive it.
 */
#include "testingclient/collection_config.h"

#include "base/addresses.h"
#include "base/ascii.h"
#include "platform/regular_file.h"
#include "testingclient/collection_path.h"
#include "testingclient/file_write.h"
#include "testingclient/schemas.h"
#include "testingclient/yaml_document.h"
#include "testingclient/yaml_writer.h"

namespace zorv::testingclient {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Octal mode: the owner reads and writes, group and others read.
constexpr mode_t kConfigFileMode = 0644;
constexpr mode_t kManifestFileMode = 0644;
// A pattern without a slash matches at any depth, so git skips entries named .zorv in subfolders
// too.
constexpr std::string_view kGitignoreContent = ".zorv\n";
// The largest configuration file read, as for manifests in the file tree.
constexpr uintmax_t kMaxConfigFileBytes = 20ull * 1024 * 1024;

base::Error Wrap(const std::string& context, const base::Error& cause) { return base::Error::Wrap(context, cause); }

// The limit works out at 20 * 1024 * 1024 = 20,971,520 bytes. The path is passed a second time as
// text, to name the file in messages.
base::Result<std::string> ReadWholeFile(const fs::path& path) {
  return platform::ReadRegularFile(path, path.string(), kMaxConfigFileBytes);
}

// Call this only on a document that passed the collection schema: value() gives the default for a
// missing key but throws when the key holds another type, or when the root is not a map.
TestingClientCollectionConfig DecodeConfig(const YAML::Node& root) {
  // The schema has checked every type; decoding only copies.
  TestingClientCollectionConfig config;
  const Json value = YamlToOrderedJson(root);
  config.kind = value.value("kind", "");
  config.version = value.value("version", "");
  if (const auto metadata = value.find("metadata"); metadata != value.end() && metadata->is_object()) {
    config.metadata.name = metadata->value("name", "");
    if (metadata->contains("description") && (*metadata)["description"].is_string()) {
      config.metadata.description = (*metadata)["description"].get<std::string>();
    }
    if (metadata->contains("tags") && (*metadata)["tags"].is_array()) {
      for (const auto& tag : (*metadata)["tags"]) {
        if (tag.is_string()) config.metadata.tags.push_back(tag.get<std::string>());
      }
    }
  }
  if (const auto spec = value.find("spec"); spec != value.end() && spec->is_object()) {
    if (const auto globals = spec->find("globals"); globals != spec->end() && globals->is_array()) {
      for (const auto& global : *globals) {
        // Order and duplicate keys are kept as the file has them; a missing key or value becomes
        // an empty string.
        if (global.is_object()) config.spec.globals.push_back({global.value("key", ""), global.value("value", "")});
      }
    }
  }
  return config;
}

Json ConfigToYamlValue(const TestingClientCollectionConfig& config) { return CollectionConfigToJson(config); }

base::Status WriteConfigFile(platform::Env& env, const fs::path& dir, const Json& document,
                             platform::TempFileRegistry& temp_files, FileLocks& file_locks) {
  // The header is added on every write because the JSON document cannot carry YAML comments;
  // without this a rename would drop the editor's schema line.
  const std::string text = CollectionFileHeader() + "\n" + ToYamlText(document);
  // Through a link inside the folder, as every save in a collection goes.
  auto path = ResolveInside(env, dir, kCollectionFileName);
  if (!path.ok()) return Wrap("could not create collection config file", path.error());
  // The lock is taken on the resolved path, so writers that reach one file by different links wait
  // for each other. Held lives to the end of the function and so covers the whole write.
  FileLocks::Held held = file_locks.Lock(*path);
  if (auto status = WriteFileReplacing(*path, text, kConfigFileMode, temp_files, env); !status.ok()) {
    return Wrap("could not create collection config file", status.error());
  }
  return base::Ok();
}

// An existing .gitignore keeps whatever it holds.
base::Status CreateGitignoreIfMissing(platform::Env& env, const fs::path& dir, platform::TempFileRegistry& temp_files) {
  base::Status status = WriteNewFile(dir / ".gitignore", kGitignoreContent, 0644, temp_files, env);
  // This kind is taken to mean that the file is already there, which is the wanted end state and
  // counts as success. Trying the write first also leaves no gap between a check and the creation.
  if (!status.ok() && status.error().kind() == base::ErrorKind::kFailedPrecondition) return base::Ok();
  return status;
}

bool IsAbsolute(const std::string& dir) { return fs::path(dir).is_absolute(); }

base::Error NotAbsolute(const std::string& dir) {
  return base::Error("directory " + dir + " is not an absolute path", base::ErrorKind::kInvalidArgument);
}

}  // namespace

// ordered_json keeps insertion order, so the order of the assignments here is the order of keys in
// the written file: kind, version, metadata, spec.
Json CollectionConfigToJson(const TestingClientCollectionConfig& config) {
  Json out = Json::object();
  out["kind"] = config.kind;
  out["version"] = config.version;
  out["metadata"] = MetadataToJson(config.metadata);
  Json spec = Json::object();
  // With no globals the key is left out, but spec itself is still written, as an empty map.
  if (!config.spec.globals.empty()) {
    Json globals = Json::array();
    for (const CollectionGlobal& global : config.spec.globals) {
      // Two inner pairs that each start with a string make nlohmann build an object, not an array
      // of arrays.
      globals.push_back(Json{{"key", global.key}, {"value", global.value}});
    }
    spec["globals"] = std::move(globals);
  }
  out["spec"] = std::move(spec);
  return out;
}

// Ends without a newline; WriteConfigFile adds it before the YAML text.
std::string CollectionFileHeader() {
  return "# yaml-language-server: $schema=" + std::string(base::kCollectionSchemaAddress);
}

base::Result<TestingClientCollectionConfig> ValidateAndUnmarshalCollectionConfig(std::string_view content) {
  auto schema = GetCompiledCollectionSchema();
  if (!schema.ok()) return Wrap("collection schema compilation error", schema.error());
  // Tested before the double dereference below, which would otherwise follow a null pointer.
  if (*schema == nullptr) return base::Error("internal error: compiled collection schema is nil after initialization");
  auto root = LoadYaml(content);
  if (!root.ok()) return Wrap("invalid YAML for collection", root.error());
  auto violations = ValidateAgainst(**schema, YamlToJson(*root));
  // An error here means the check itself could not be carried out. A document that breaks the
  // schema gives a successful result with a non-empty list, handled next as kInvalidArgument.
  if (!violations.ok()) return Wrap("collection schema validation failed", violations.error());
  if (!violations->empty()) {
    return base::Error("collection schema validation failed: " + ViolationsText(*violations),
                       base::ErrorKind::kInvalidArgument);
  }
  return DecodeConfig(*root);
}

// Both sides go through ResolveInside, so different spellings compare equal:
// "a/../collection.zorv.yaml" cleans to "collection.zorv.yaml" and is refused just like the plain
// name.
base::Status RefuseConfigurationFileTarget(platform::Env& env, const std::string& dir, std::string_view relative_path) {
  auto target = ResolveInside(env, dir, relative_path);
  if (!target.ok()) return base::Ok();
  // Both names are protected whichever one the folder uses, since FindCollectionFile accepts
  // either.
  for (std::string_view name : {kCollectionFileName, kCollectionFileNameShort}) {
    auto config = ResolveInside(env, dir, name);
    if (config.ok() && *config == *target) {
      return base::Error("path " + base::Quote(relative_path) +
                             " is the collection's configuration file: a manifest cannot be saved over it",
                         base::ErrorKind::kInvalidArgument);
    }
  }
  return base::Ok();
}

// An empty path in a successful result means that neither name exists, so callers must test ok()
// and then empty(). When both files exist, the .yaml one wins because it is tried first.
base::Result<fs::path> CollectionFileService::FindCollectionFile(const std::string& dir) const {
  for (std::string_view name : {kCollectionFileName, kCollectionFileNameShort}) {
    const fs::path path = fs::path(dir) / name;
    auto status = env_.Stat(path);
    if (status.ok()) return path;
    // Any failure but "not found" ends the search. Taking it as absence would let
    // CreateNewCollectionConfigInDirIfNotExists go on to write into a folder whose state is
    // unknown.
    if (status.error().kind() != base::ErrorKind::kNotFound) {
      return base::Error(status.error().message(), base::ErrorKind::kUnavailable);
    }
  }
  return fs::path();
}

// A lenient look without a schema check: a file that is not valid YAML still gives exists = true,
// with an empty name. A file that cannot be read is an error.
base::Result<CollectionCheckResult> CollectionFileService::CheckDirForCollection(const std::string& dir) const {
  if (!IsAbsolute(dir)) return base::Error("path must be absolute: " + dir, base::ErrorKind::kInvalidArgument);
  auto file = FindCollectionFile(dir);
  if (!file.ok()) return Wrap("error while searching for collection file", file.error());
  if (file->empty()) return CollectionCheckResult{};
  auto text = ReadWholeFile(*file);
  if (!text.ok()) return Wrap("could not read existing collection file " + file->string(), text.error());
  CollectionCheckResult result{true, ""};
  auto root = LoadYaml(*text);
  if (root.ok()) {
    const YAML::Node name = MapChild(MapChild(*root, "metadata"), "name");
    // Scalar() returns the text as written, so "name: 12" gives "12". A name that is a list or a
    // map is passed over.
    if (name.IsDefined() && name.IsScalar()) result.name = name.Scalar();
  }
  return result;
}

// A failed search is passed on as an error, so false means that the folder was looked at and holds
// neither file.
base::Result<bool> CollectionFileService::DirContainsCollection(const std::string& dir) const {
  if (!IsAbsolute(dir)) return NotAbsolute(dir);
  auto file = FindCollectionFile(dir);
  if (!file.ok()) return file.error();
  return !file->empty();
}

base::Status CollectionFileService::CreateNewCollectionConfigInDirIfNotExists(const std::string& dir,
                                                                              const std::string& name) const {
  if (!IsAbsolute(dir)) return NotAbsolute(dir);
  auto exists = DirContainsCollection(dir);
  if (!exists.ok()) return exists.error();
  // Success covers both cases; a caller cannot tell from the status whether a file was written or
  // was there before.
  if (*exists) {
    log_.Info("collection already exists in directory, skipping creation", {{"absDir", dir}});
    return base::Ok();
  }
  // Description, tags and globals keep their empty defaults, so a new file has an empty spec.
  TestingClientCollectionConfig config;
  config.kind = kCollectionKind;
  config.version = kCollectionVersion;
  config.metadata.name = name;
  if (auto status = WriteConfigFile(env_, dir, ConfigToYamlValue(config), temp_files_, file_locks_); !status.ok()) {
    return status;
  }
  if (auto status = CreateGitignoreIfMissing(env_, dir, temp_files_); !status.ok()) {
    return Wrap("could not create .gitignore file", status.error());
  }
  return base::Ok();
}

// The strict read: the file must exist, parse and satisfy the schema before anything is decoded.
// Its messages name the file, unlike those of ValidateAndUnmarshalCollectionConfig, which has only
// bytes.
base::Result<TestingClientCollectionConfig> CollectionFileService::GetCollection(const std::string& dir) const {
  if (!IsAbsolute(dir)) return NotAbsolute(dir);
  auto file = FindCollectionFile(dir);
  if (!file.ok()) return file.error();
  // FindCollectionFile reports absence as an empty path; it becomes kNotFound here because there
  // is no configuration to return.
  if (file->empty()) return base::Error("no collection config file found in '" + dir + "'", base::ErrorKind::kNotFound);
  auto text = ReadWholeFile(*file);
  if (!text.ok()) return Wrap("could not read collection config file '" + file->string() + "'", text.error());
  auto root = LoadYaml(*text);
  if (!root.ok()) return Wrap("failed to parse YAML in " + file->string(), root.error());
  auto schema = GetCompiledCollectionSchema();
  if (!schema.ok()) {
    log_.Error("Failed to get compiled collection schema", {logging::Err(schema.error())});
    return Wrap("internal error: failed to get compiled collection schema", schema.error());
  }
  auto violations = ValidateAgainst(**schema, YamlToJson(*root));
  if (!violations.ok())
    return Wrap("collection config schema validation failed in " + file->string(), violations.error());
  if (!violations->empty()) {
    return base::Error(
        "collection config schema validation failed in " + file->string() + ": " + ViolationsText(*violations),
        base::ErrorKind::kInvalidArgument);
  }
  return DecodeConfig(*root);
}

base::Status CollectionFileService::UpdateCollectionName(const std::string& dir, const std::string& name) const {
  if (!IsAbsolute(dir)) return NotAbsolute(dir);
  // The decoded record is not used. The call makes sure that the file exists and fits the schema
  // before its raw document is edited.
  auto config = GetCollection(dir);
  if (!config.ok()) return Wrap("failed to read existing collection config", config.error());
  // Rewrite the file's own document so keys the record does not hold
  // (environments, anything a later version adds) survive the rename.
  auto file = FindCollectionFile(dir);
  if (!file.ok()) return file.error();
  auto text = ReadWholeFile(*file);
  if (!text.ok()) return Wrap("failed to read existing collection config", text.error());
  auto root = LoadYaml(*text);
  if (!root.ok()) return Wrap("failed to read existing collection config", root.error());
  Json document = YamlToOrderedJson(*root);
  // Assigning to an existing key keeps its place in the document, and a missing one is appended.
  // operator[] throws if metadata is neither a map nor null, which is why the schema check comes
  // first.
  document["metadata"]["name"] = name;
  return WriteConfigFile(env_, dir, document, temp_files_, file_locks_);
}

// The path is checked before anything is created, so a refused one leaves no new folders behind.
base::Status CollectionFileService::SaveManifest(const TestingClientManifest& manifest, const std::string& dir,
                                                 std::string_view relative_path, bool create_only) const {
  auto clean = CleanRelativePath(relative_path);
  if (!clean.ok()) return clean.error();
  // "", "." and "a/.." all clean to an empty path, which stands for the collection folder itself
  // and cannot be a manifest.
  if (clean->empty()) return base::Error("manifest path cannot be empty", base::ErrorKind::kInvalidArgument);
  if (base::Status refused = RefuseConfigurationFileTarget(env_, dir, relative_path); !refused.ok()) return refused;
  auto target = ResolveInside(env_, dir, relative_path);
  if (!target.ok()) return target.error();
  if (auto made = env_.CreateDirectories(target->parent_path()); !made.ok()) {
    return base::Error("failed to create directory: " + platform::CauseOf(made.error()));
  }
  // A folder made on the way must not have turned the path into a link out.
  auto recheck = ResolveInside(env_, dir, relative_path);
  if (!recheck.ok()) return recheck.error();
  const std::string text = ToYamlText(ManifestToYamlValue(manifest));
  // Lock and write both use the path resolved after the folders were made, not the earlier target.
  // The YAML text is built beforehand, which keeps the time under the lock short.
  FileLocks::Held held = file_locks_.Lock(*recheck);
  // WriteNewFile fails when the file exists; WriteFileReplacing puts the new text in its place.
  base::Status written = create_only ? WriteNewFile(*recheck, text, kManifestFileMode, temp_files_, env_)
                                     : WriteFileReplacing(*recheck, text, kManifestFileMode, temp_files_, env_);
  if (!written.ok()) return Wrap("failed to write manifest file", written.error());
  return base::Ok();
}

}  // namespace zorv::testingclient
