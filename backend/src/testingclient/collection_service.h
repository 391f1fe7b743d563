// The collection service: a stored collection entry combined with the
// configuration file found in its folder, and what creating, importing,
// listing, renaming and deleting a collection mean.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"
#include "logging/logger.h"
#include "platform/env.h"
#include "testingclient/collection_config.h"
#include "testingclient/collection_storage.h"

namespace zorv::testingclient {

inline constexpr std::string_view kCollectionConflict = "collection already exists with the same directory";

// True for the error that says a folder is already a stored collection.
bool IsCollectionConflict(const base::Error& error);

struct CollectionWithFileInfo {
  Collection storage_info;
  std::optional<TestingClientCollectionConfig> config_file;  // nullopt when it could not be read
  // nullopt when the file was read and valid; else {"error": why it could
  // not be read}.
  std::optional<nlohmann::ordered_json> config_file_error;
};

nlohmann::ordered_json CollectionWithFileInfoToJson(const CollectionWithFileInfo& info);

class CollectionService {
 public:
  // Folders are compared as the file system sees them, through env.
  CollectionService(platform::Env& env, CollectionStorage& storage, const CollectionFileService& files,
                    logging::Logger log)
      : env_(env), storage_(storage), files_(files), log_(std::move(log)) {}

  base::Result<std::string> CreateCollection(const std::string& abs_dir, const std::string& name);
  base::Result<std::string> ImportCollection(const std::string& abs_dir);
  base::Result<CollectionCheckResult> CheckDirForCollection(const std::string& abs_dir) const;
  base::Result<CollectionWithFileInfo> GetCollection(const std::string& id) const;
  base::Result<std::vector<CollectionWithFileInfo>> GetCollections() const;
  base::Status RenameCollection(const std::string& id, const std::string& name, bool update_file);
  base::Status DeleteCollection(const std::string& id);
  base::Status DeleteAllCollections();
  // The stored collection of that folder, however either was written
  // ("/x/c1/", "/x//c1", "/x/./c1", a link to it); the last in ID order when
  // several are.
  base::Result<Collection> GetCollectionByAbsDir(const std::string& abs_dir) const;

 private:
  CollectionWithFileInfo WithFileInfo(Collection collection) const;

  platform::Env& env_;
  CollectionStorage& storage_;
  const CollectionFileService& files_;
  logging::Logger log_;
  // Creations and imports of one folder are decided one at a time, so two
  // requests cannot store two entries for it.
  base::Mutex create_mutex_;
};

}  // namespace zorv::testingclient
