// The backend's view of the files inside a collection folder: one-level
// listings (Scan), the inspection of one file or folder (Inspect) with
// whether an editor may open it and whether it is a valid manifest or
// configuration file, and the creation of empty manifests.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "base/weighted_semaphore.h"
#include "logging/logger.h"
#include "platform/env.h"
#include "testingclient/collection_config.h"
#include "testingclient/collection_service.h"

namespace zorv::testingclient {

inline constexpr size_t kTextTestBytes = 1024;
inline constexpr uint64_t kMaxRelevanceReadBytes = 20ull * 1024 * 1024;
// Memory the inspections of listings may take at once, all listings
// together, each reckoned at kInspectionBytesPerFileByte times the bytes it
// reads (an upper estimate: YAML nodes cost some hundred bytes each, and a
// node may bring a validation error). Large and node-dense files are thus
// inspected one after the other, small ones side by side.
inline constexpr uint64_t kInspectionMemoryBudget = 128ull * 1024 * 1024;
inline constexpr uint64_t kInspectionBytesPerFileByte = 256;

struct DirNode {
  std::string name;
  std::string relative_path;
  std::string absolute_path;
};

struct FileNode {
  std::string name;
  std::string file_name;
  std::string relative_path;
  std::string absolute_path;
  bool is_relevant_file = false;
  bool is_valid = false;
  std::string validation_error;
  std::string kind;
  std::chrono::system_clock::time_point mod_time{};
  bool is_editable_in_editor = false;
};

struct InspectResult {
  std::string type;  // "file" or "dir"
  std::optional<FileNode> file;
  std::optional<DirNode> dir;
};

struct Contents {
  std::vector<DirNode> folders;
  std::vector<FileNode> files;
};

nlohmann::ordered_json DirNodeToJson(const DirNode& node);
nlohmann::ordered_json FileNodeToJson(const FileNode& node);
nlohmann::ordered_json InspectResultToJson(const InspectResult& result);
nlohmann::ordered_json ContentsToJson(const Contents& contents);

class FileInspector {
 public:
  // Reads the files through env.
  explicit FileInspector(platform::Env& env) : env_(env) {}

  // Inspects relative_path inside collection_dir. Links are taken as
  // themselves; nothing outside the folder is read.
  base::Result<InspectResult> Inspect(const std::string& collection_dir, std::string_view relative_path) const;

 private:
  platform::Env& env_;
};

// Lists one folder of a collection, keeping each file's inspection until
// its modification time moves.
class DirScanner {
 public:
  // Lists the folders through env.
  DirScanner(platform::Env& env, size_t parallel_inspections, const CollectionService& collections,
             const FileInspector& inspector)
      : env_(env),
        parallel_inspections_(parallel_inspections == 0 ? 1 : parallel_inspections),
        collections_(collections),
        inspector_(inspector) {}

  base::Result<Contents> Scan(const std::string& collection_id, std::string_view relative_path);

  // How many files were inspected (not taken from the cache) so far.
  uint64_t inspections() const;

 private:
  std::optional<FileNode> Cached(const std::string& absolute_path,
                                 std::chrono::system_clock::time_point mod_time) const;
  void UpdateCache(const FileNode& node);
  // Inspects once the file's share of the memory budget is free.
  base::Result<InspectResult> InspectWithinBudget(const std::string& root, const std::string& relative);
  // The file's node, kept in the cache; nothing (and a warning) when it
  // cannot be inspected as a file.
  std::optional<FileNode> InspectFile(const std::string& root, const std::string& relative);

  platform::Env& env_;
  size_t parallel_inspections_;
  const CollectionService& collections_;
  const FileInspector& inspector_;
  mutable base::SharedMutex cache_mutex_;
  std::unordered_map<std::string, FileNode> cache_ GUARDED_BY(cache_mutex_);
  uint64_t inspections_ GUARDED_BY(cache_mutex_) = 0;
  base::WeightedSemaphore memory_budget_{kInspectionMemoryBudget};
};

class ManifestCreatorService {
 public:
  ManifestCreatorService(logging::Logger log, const CollectionFileService& files, const CollectionService& collections)
      : log_(std::move(log)), files_(files), collections_(collections) {}

  // Writes an empty manifest of kind (Publish, Request or Subscribe) at
  // relative_path; an existing file is never replaced.
  base::Status CreateManifest(const std::string& collection_id, std::string_view relative_path,
                              const std::string& kind) const;

 private:
  logging::Logger log_;
  const CollectionFileService& files_;
  const CollectionService& collections_;
};

}  // namespace zorv::testingclient
