// The collections the backend knows, kept in the database: an ID, the
// absolute folder as the client gave it, and the name last read from or
// written into the folder's configuration file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/error.h"
#include "datastore/datastore.h"

namespace zorv::testingclient {

inline constexpr std::string_view kCollectionsBucket = "testingclient_collections";

struct Collection {
  std::string id;  // UUID, 36 lower-case characters
  std::string abs_dir;
  std::string last_valid_name;
};

nlohmann::ordered_json CollectionToJson(const Collection& collection);

class CollectionStorage {
 public:
  virtual ~CollectionStorage() = default;
  virtual base::Status CreateCollection(const Collection& collection) = 0;
  virtual base::Result<Collection> GetCollection(const std::string& id) = 0;
  // In the byte order of the IDs.
  virtual base::Result<std::vector<Collection>> GetCollections() = 0;
  virtual base::Status UpdateCollectionName(const std::string& id, const std::string& name) = 0;
  virtual base::Status DeleteCollection(const std::string& id) = 0;
  virtual base::Status DeleteAllCollections() = 0;
};

class DatastoreCollectionStorage : public CollectionStorage {
 public:
  explicit DatastoreCollectionStorage(datastore::Datastore& db) : db_(db) {}
  base::Status CreateCollection(const Collection& collection) override;
  base::Result<Collection> GetCollection(const std::string& id) override;
  base::Result<std::vector<Collection>> GetCollections() override;
  base::Status UpdateCollectionName(const std::string& id, const std::string& name) override;
  base::Status DeleteCollection(const std::string& id) override;
  base::Status DeleteAllCollections() override;

 private:
  datastore::Datastore& db_;
};

}  // namespace zorv::testingclient
