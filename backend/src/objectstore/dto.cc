/*
 * Turns store, object and statistics values into JSON for the API and decodes the bodies of
 * transfer requests. OrderedJson keeps keys in the order they are inserted, so the order of the
 * assignments is the order of the output. The store and object views leave out optional fields
 * that hold nothing, so a reader must take a missing key as unset. The decoders return either a
 * whole request or an error.
 */
#include "objectstore/dto.h"

#include "base/duration_text.h"
#include "base/rfc3339.h"
#include "httputil/json_decode.h"

namespace zorv::objectstore {
namespace {

OrderedJson StringMap(const std::map<std::string, std::string>& map) {
  OrderedJson out = OrderedJson::object();
  for (const auto& [key, value] : map) out[key] = value;
  return out;
}

// Copies the listed keys that are present, in the order of the list and not of the source. A
// source that is not an object has no keys to find, so the result is then an empty object.
OrderedJson Pick(const nlohmann::json& from, std::initializer_list<const char*> keys) {
  OrderedJson out = OrderedJson::object();
  for (const char* key : keys) {
    auto it = from.find(key);
    // The two JSON types differ in how they hold objects, so the value crosses over as text. Keys
    // inside it come out sorted, as nlohmann::json keeps them, and only the outer keys follow the
    // list.
    if (it != from.end()) out[key] = OrderedJson::parse(it->dump());
  }
  return out;
}

}  // namespace

OrderedJson StreamInfoToDTO(const nlohmann::json& info) {
  return Pick(info, {"config", "state", "created", "cluster", "mirror", "sources", "alternates"});
}

OrderedJson ObjectStoreStatusToDTO(const StoreStatus& status, bool with_stream) {
  OrderedJson dto = OrderedJson::object();
  dto["bucket"] = status.bucket;
  if (!status.description.empty()) dto["description"] = status.description;
  dto["sealed"] = status.sealed;
  dto["is_compressed"] = status.compressed;
  // A TTL of zero gives no key at all, not a text for zero.
  if (status.ttl.count() > 0) dto["ttl_str"] = base::DurationText(status.ttl);
  dto["storage"] = status.storage;
  dto["replicas"] = status.replicas;
  dto["size"] = status.size;
  if (!status.metadata.empty()) dto["metadata"] = StringMap(status.metadata);
  // Both conditions are needed: a caller may ask for the stream when the status holds no answer to
  // show.
  if (with_stream && status.stream_info.is_object()) dto["stream"] = StreamInfoToDTO(status.stream_info);
  return dto;
}

OrderedJson ObjectInfoToDTO(const ObjectInfo& info) {
  OrderedJson dto = OrderedJson::object();
  dto["name"] = info.name;
  if (!info.description.empty()) dto["description"] = info.description;
  if (!info.headers.empty()) {
    OrderedJson headers = OrderedJson::object();
    for (const auto& [name, values] : info.headers) headers[name] = values;
    dto["headers"] = headers;
  }
  if (!info.metadata.empty()) dto["metadata"] = StringMap(info.metadata);
  // Options that are present but hold nothing still give an empty "opts" object; absent options
  // give no key.
  if (info.options) {
    OrderedJson opts = OrderedJson::object();
    if (info.options->link) {
      OrderedJson link = {{"bucket", info.options->link->bucket}};
      // A link without an object name points to a whole store, so the missing key tells the two
      // kinds of link apart.
      if (!info.options->link->name.empty()) link["name"] = info.options->link->name;
      opts["link"] = link;
    }
    if (info.options->max_chunk_size != 0) opts["max_chunk_size"] = info.options->max_chunk_size;
    dto["opts"] = opts;
  }
  dto["bucket"] = info.bucket;
  dto["nuid"] = info.nuid;
  dto["size"] = info.size;
  dto["mtime"] = base::FormatRfc3339(info.mtime, base::TimeZone::kUtc);
  dto["chunks"] = info.chunks;
  if (!info.digest.empty()) dto["digest"] = info.digest;
  // Written only when true, unlike "sealed" in the store view, which is there for both values.
  if (info.deleted) dto["deleted"] = true;
  return dto;
}

OrderedJson ObjectStoreMapperImpl::ObjectStoreStatsToDTO(const StoreStats& stats) const {
  OrderedJson by_replicas = OrderedJson::object();
  // JSON keys are strings, so the replica count is written as text: 4 stores with 3 replicas
  // become "3": 4.
  for (const auto& [replicas, count] : stats.count_by_replicas) by_replicas[std::to_string(replicas)] = count;
  OrderedJson biggest = OrderedJson::array();
  for (const auto& store : stats.biggest_by_size) biggest.push_back({{"bucket", store.bucket}, {"size", store.size}});
  return {{"buckets", stats.buckets},           {"compressed", stats.compressed},
          {"uncompressed", stats.uncompressed}, {"sealed", stats.sealed},
          {"total_size", stats.total_size},     {"file_storage", stats.file_storage},
          {"memory_storage", stats.memory_storage}, {"count_by_replicas", by_replicas},
          {"biggest_by_size", biggest}};
}

OrderedJson ErrConfirmationNeededToDTO(const std::vector<AffectedItem>& items) {
  OrderedJson list = OrderedJson::array();
  for (const auto& item : items) list.push_back({{"object_name", item.object_name}, {"abs_path", item.abs_path}});
  return {{"affected_items", list}};
}

base::Result<UploadObjectsDTO> DecodeUploadObjects(const OrderedJson& body) {
  httputil::JsonDecoder decoder;
  UploadObjectsDTO dto;
  // Fields are read only once the body is known to be an object. Failures gather in the decoder,
  // so one look at its status afterwards covers both steps.
  if (decoder.IsObject(body, "UploadObjectsDTO")) decoder.StringList(body, "abs_filepaths", "", dto.abs_filepaths);
  if (!decoder.status().ok()) return decoder.status().error();
  return dto;
}

base::Result<DownloadObjectsRequestDTO> DecodeDownloadObjects(const OrderedJson& body) {
  httputil::JsonDecoder decoder;
  DownloadObjectsRequestDTO dto;
  if (decoder.IsObject(body, "DownloadObjectsRequestDTO")) {
    decoder.StringList(body, "objects", "", dto.objects);
    decoder.String(body, "abs_dir", "", dto.abs_dir);
  }
  // Checked before dto is returned, so a request with only some of its fields decoded never
  // reaches the caller.
  if (!decoder.status().ok()) return decoder.status().error();
  return dto;
}

}  // namespace zorv::objectstore
