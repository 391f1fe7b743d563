// The collection configuration file: what makes a folder a collection on
// disk. `collection.zorv.yaml` (or `collection.zorv.yml`) holds a header
// line for YAML editors, then the collection's name, description, tags and
// global values, checked against the collection schema.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "logging/logger.h"
#include "platform/env.h"
#include "platform/temp_files.h"
#include "testingclient/file_locks.h"
#include "testingclient/manifest.h"

namespace zorv::testingclient {

inline constexpr std::string_view kCollectionFileName = "collection.zorv.yaml";
inline constexpr std::string_view kCollectionFileNameShort = "collection.zorv.yml";
inline constexpr std::string_view kCollectionKind = "Collection";
inline constexpr std::string_view kCollectionVersion = "collection.testingclient.zorv/v1";

struct CollectionGlobal {
  std::string key;
  std::string value;
};

struct CollectionSpec {
  std::vector<CollectionGlobal> globals;
};

struct TestingClientCollectionConfig {
  std::string kind;
  std::string version;
  Metadata metadata;
  CollectionSpec spec;
};

struct CollectionCheckResult {
  bool exists = false;
  std::string name;
};

nlohmann::ordered_json CollectionConfigToJson(const TestingClientCollectionConfig& config);

// "# yaml-language-server: $schema=<collection schema address>".
std::string CollectionFileHeader();

// Reads, checks against the collection schema and decodes a configuration
// file's bytes.
base::Result<TestingClientCollectionConfig> ValidateAndUnmarshalCollectionConfig(std::string_view content);

// Refuses (kind kInvalidArgument) a manifest at relative_path inside dir
// when that path is the folder's configuration file, also through a link: a
// manifest there would replace the collection's own configuration. A path
// that cannot be resolved is left to the writer's own checks.
base::Status RefuseConfigurationFileTarget(platform::Env& env, const std::string& dir,
                                           std::string_view relative_path);

// Finds, creates, reads and rewrites configuration files, and writes
// manifests into collections. Every folder argument must be absolute. The
// files are written through env; their temporary names are written down in
// temp_files while they exist, and each write holds its file's lock.
class CollectionFileService {
 public:
  CollectionFileService(platform::Env& env, logging::Logger log, platform::TempFileRegistry& temp_files,
                        FileLocks& file_locks)
      : env_(env), log_(std::move(log)), temp_files_(temp_files), file_locks_(file_locks) {}
  virtual ~CollectionFileService() = default;

  virtual base::Result<CollectionCheckResult> CheckDirForCollection(const std::string& dir) const;
  base::Result<bool> DirContainsCollection(const std::string& dir) const;
  // Writes collection.zorv.yaml and, when missing, .gitignore; a folder that
  // already holds a configuration file is left as it is.
  virtual base::Status CreateNewCollectionConfigInDirIfNotExists(const std::string& dir, const std::string& name) const;
  virtual base::Result<TestingClientCollectionConfig> GetCollection(const std::string& dir) const;
  // Sets metadata.name and keeps every other key of the file.
  virtual base::Status UpdateCollectionName(const std::string& dir, const std::string& name) const;
  // Writes the manifest as YAML at relative_path inside dir, creating the
  // folders on the way. With create_only an existing file is not replaced.
  base::Status SaveManifest(const TestingClientManifest& manifest, const std::string& dir,
                            std::string_view relative_path, bool create_only = false) const;

 private:
  base::Result<std::filesystem::path> FindCollectionFile(const std::string& dir) const;

  platform::Env& env_;
  logging::Logger log_;
  platform::TempFileRegistry& temp_files_;
  FileLocks& file_locks_;
};

}  // namespace zorv::testingclient
