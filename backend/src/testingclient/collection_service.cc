/*
 * Keeps two records of a collection in step: the entry in storage and the configuration file in
 * its folder. Creating and importing look at both under create_mutex_ before they write, and fill
 * in whichever half is absent. Reads start from the stored entry and add the file's content or the
 * reason it could not be read, so a broken file does not hide its collection. Deleting touches
 * storage alone and leaves the folder as it is.
 */
#include "testingclient/collection_service.h"

#include "base/uuid.h"
#include "testingclient/collection_path.h"

namespace zorv::testingclient {
namespace {

base::Error Conflict() { return base::Error(std::string(kCollectionConflict), base::ErrorKind::kAlreadyExists); }

// Why the configuration file could not be read: missing, not YAML, against
// the schema, or the search itself failed (access denied and the like).
nlohmann::ordered_json ConfigFileError(const base::Error& error) {
  return nlohmann::ordered_json{{"error", error.message()}};
}

}  // namespace

// Goes by the error's kind, not its text, so another error of kind kAlreadyExists counts as a
// conflict too.
bool IsCollectionConflict(const base::Error& error) { return error.kind() == base::ErrorKind::kAlreadyExists; }

// Both file keys are present in the output whatever happened. The one that does not apply is null,
// so a client can test the value without checking for the key.
nlohmann::ordered_json CollectionWithFileInfoToJson(const CollectionWithFileInfo& info) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["storage_info"] = CollectionToJson(info.storage_info);
  out["config_file"] = info.config_file.has_value() ? CollectionConfigToJson(*info.config_file) : nullptr;
  out["config_file_error"] = info.config_file_error.has_value() ? *info.config_file_error : nullptr;
  return out;
}

// Four cases: file and entry both present is a conflict; only the file gives a new entry named
// after the file; only the entry gives a new file with the stored name and returns the existing
// ID; neither gives both. The name argument is used in the last case alone.
base::Result<std::string> CollectionService::CreateCollection(const std::string& abs_dir, const std::string& name) {
  base::MutexLock lock(create_mutex_);
  auto config = files_.GetCollection(abs_dir);
  auto stored = GetCollectionByAbsDir(abs_dir);
  if (config.ok() && stored.ok()) return Conflict();
  if (config.ok()) {
    Collection collection{base::NewUuidV4(), abs_dir, config->metadata.name};
    if (auto status = storage_.CreateCollection(collection); !status.ok()) return status.error();
    return collection.id;
  }
  if (stored.ok()) {
    if (auto status = files_.CreateNewCollectionConfigInDirIfNotExists(abs_dir, stored->last_valid_name);
        !status.ok()) {
      return status.error();
    }
    return stored->id;
  }
  if (auto status = files_.CreateNewCollectionConfigInDirIfNotExists(abs_dir, name); !status.ok()) {
    return status.error();
  }
  // The file is read again so that the stored name is what it really holds. If it still cannot be
  // read, that error is returned and no entry is stored.
  auto written = files_.GetCollection(abs_dir);
  if (!written.ok()) return written.error();
  Collection collection{base::NewUuidV4(), abs_dir, written->metadata.name};
  if (auto status = storage_.CreateCollection(collection); !status.ok()) return status.error();
  return collection.id;
}

base::Result<std::string> CollectionService::ImportCollection(const std::string& abs_dir) {
  base::MutexLock lock(create_mutex_);
  // Checked before the file is read, so a folder already stored is a conflict even when its file
  // is broken.
  if (GetCollectionByAbsDir(abs_dir).ok()) return Conflict();
  auto config = files_.GetCollection(abs_dir);
  if (!config.ok()) return base::Error::Wrap("failed to read or parse collection config at " + abs_dir, config.error());
  // The schema accepts an empty string as the name, so it is refused here before anything is
  // stored.
  if (config->metadata.name.empty()) {
    return base::Error("collection config at " + abs_dir + " is invalid: missing name",
                       base::ErrorKind::kInvalidArgument);
  }
  Collection collection{base::NewUuidV4(), abs_dir, config->metadata.name};
  if (auto status = storage_.CreateCollection(collection); !status.ok()) {
    return base::Error::Wrap("failed to create collection entry in storage for " + abs_dir, status.error());
  }
  return collection.id;
}

base::Result<CollectionCheckResult> CollectionService::CheckDirForCollection(const std::string& abs_dir) const {
  return files_.CheckDirForCollection(abs_dir);
}

CollectionWithFileInfo CollectionService::WithFileInfo(Collection collection) const {
  CollectionWithFileInfo info;
  // The folder is read from collection before the move into info further down, which would leave
  // abs_dir unspecified.
  auto config = files_.GetCollection(collection.abs_dir);
  if (config.ok()) {
    info.config_file = std::move(*config);
  } else {
    info.config_file_error = ConfigFileError(config.error());
  }
  info.storage_info = std::move(collection);
  return info;
}

base::Result<CollectionWithFileInfo> CollectionService::GetCollection(const std::string& id) const {
  auto collection = storage_.GetCollection(id);
  if (!collection.ok()) return collection.error();
  return WithFileInfo(std::move(*collection));
}

base::Result<std::vector<CollectionWithFileInfo>> CollectionService::GetCollections() const {
  auto collections = storage_.GetCollections();
  if (!collections.ok()) return collections.error();
  std::vector<CollectionWithFileInfo> out;
  // A file that cannot be read only fills its own entry's error; the list fails only when storage
  // does.
  for (Collection& collection : *collections) out.push_back(WithFileInfo(std::move(collection)));
  return out;
}

base::Status CollectionService::RenameCollection(const std::string& id, const std::string& name, bool update_file) {
  if (name.empty()) return base::Error("collection name cannot be empty", base::ErrorKind::kInvalidArgument);
  auto collection = storage_.GetCollection(id);
  if (!collection.ok()) return base::Error::Wrap("failed to get collection from storage", collection.error());
  // The file goes first: if writing it fails, the stored name has not been changed. Without
  // update_file the two names may differ afterwards.
  if (update_file) {
    if (auto status = files_.UpdateCollectionName(collection->abs_dir, name); !status.ok()) {
      return base::Error::Wrap("failed to update collection config file", status.error());
    }
  }
  if (auto status = storage_.UpdateCollectionName(id, name); !status.ok()) {
    return base::Error::Wrap("failed to update collection name in storage", status.error());
  }
  log_.Info("renamed collection", {{"collection_id", id}, {"new_name", name}, {"updated_yaml", update_file}});
  return base::Ok();
}

base::Status CollectionService::DeleteCollection(const std::string& id) { return storage_.DeleteCollection(id); }

base::Status CollectionService::DeleteAllCollections() { return storage_.DeleteAllCollections(); }

// Takes no lock itself, as creating and importing call it with create_mutex_ held. An error from
// storage is passed on as it is, distinct from kNotFound.
base::Result<Collection> CollectionService::GetCollectionByAbsDir(const std::string& abs_dir) const {
  auto collections = storage_.GetCollections();
  if (!collections.ok()) return collections.error();
  const std::filesystem::path folder = FolderIdentity(env_, abs_dir);
  std::optional<Collection> found;
  for (Collection& collection : *collections) {
    // Equal text settles the match without asking the file system. The loop runs on after a match,
    // so a later one replaces it.
    if (collection.abs_dir == abs_dir || FolderIdentity(env_, collection.abs_dir) == folder) {
      found = std::move(collection);
    }
  }
  if (!found.has_value()) {
    return base::Error("collection with absDir " + abs_dir + " not found", base::ErrorKind::kNotFound);
  }
  return std::move(*found);
}

}  // namespace zorv::testingclient
