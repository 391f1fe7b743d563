// The JSON views of object stores, objects, statistics and transfers, keys
// in the API's order, and the transfer request bodies.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/error.h"
#include "objectstore/list_query.h"
#include "objectstore/object_info.h"
#include "objectstore/store_status.h"
#include "objectstore/transfer_plan.h"

namespace zorv::objectstore {

using OrderedJson = nlohmann::ordered_json;

// ObjectStoreDTO; with_stream adds the backing stream's view.
OrderedJson ObjectStoreStatusToDTO(const StoreStatus& status, bool with_stream);
// The stream view of a store's backing stream from its STREAM.INFO answer.
OrderedJson StreamInfoToDTO(const nlohmann::json& info);
OrderedJson ObjectInfoToDTO(const ObjectInfo& info);

class ObjectStoreMapper {
 public:
  virtual ~ObjectStoreMapper() = default;
  virtual OrderedJson ObjectStoreStatsToDTO(const StoreStats& stats) const = 0;
};

class ObjectStoreMapperImpl : public ObjectStoreMapper {
 public:
  OrderedJson ObjectStoreStatsToDTO(const StoreStats& stats) const override;
};

// {"affected_items": [{"object_name", "abs_path"}, ...]}
OrderedJson ErrConfirmationNeededToDTO(const std::vector<AffectedItem>& items);

struct UploadObjectsDTO {
  std::vector<std::string> abs_filepaths;
};
struct DownloadObjectsRequestDTO {
  std::vector<std::string> objects;
  std::string abs_dir;
};

base::Result<UploadObjectsDTO> DecodeUploadObjects(const OrderedJson& body);
base::Result<DownloadObjectsRequestDTO> DecodeDownloadObjects(const OrderedJson& body);

}  // namespace zorv::objectstore
