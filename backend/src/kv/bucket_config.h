// Bucket configurations: the form's record (BucketConfigDTO), the
// key-value configuration both conversions fill, and the derivation of the
// backing stream's configuration from it (PrepareKeyValueConfig).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace zorv::kv {

using OrderedJson = nlohmann::ordered_json;

struct BucketConfigDTO {
  std::string bucket;
  std::string description;
  uint8_t history = 0;
  int64_t replicas = 0;
  std::string storage = "file";
  std::string max_bucket_size;
  std::string cluster;
  std::string ttl;
  std::string limit_marker_ttl;
  std::string max_value_size;
  std::vector<std::string> tags;
  bool compression = false;
  std::optional<std::map<std::string, std::string>> metadata;
  std::string republish_source;
  std::string republish_destination;
  bool republish_headers = false;
  std::string mirror_name;
  std::string mirror_domain;
  std::vector<std::string> sources;
};

// Reads a JSON object into the record (keys matched exactly, else without
// regard to case; unknown keys ignored). `history` must fit 8 bits and
// `storage` be "file" or "memory".
base::Result<BucketConfigDTO> DecodeBucketConfigDTO(const OrderedJson& body);

struct StreamSource {
  std::string name;
  std::string domain;
  std::string external_api;  // never set by this feature; kept when given
  std::optional<std::string> start_time;
  struct Transform {
    std::string source;
    std::string destination;
  };
  std::vector<Transform> transforms;
};

struct Placement {
  std::string cluster;
  std::vector<std::string> tags;
};

struct RePublish {
  std::string source;
  std::string destination;
  bool headers_only = false;
};

struct KeyValueConfig {
  std::string bucket;
  std::string description;
  int32_t max_value_size = 0;
  uint8_t history = 0;
  std::chrono::nanoseconds ttl{0};
  int64_t max_bytes = 0;
  std::string storage = "file";
  int64_t replicas = 0;
  std::optional<Placement> placement;
  std::optional<RePublish> republish;
  std::optional<StreamSource> mirror;
  std::vector<StreamSource> sources;
  bool compression = false;
  std::chrono::nanoseconds limit_marker_ttl{0};
  std::optional<std::map<std::string, std::string>> metadata;
};

// The conversion of the create route: sizes in powers of 1024, fractions
// refused, a placement always set.
base::Result<KeyValueConfig> KeyValueConfigForCreate(const BucketConfigDTO& dto);
// The conversion of preview and dry run: decimal and binary size units; with
// `current` (the stream's present configuration, dry run only) its "_nats."
// metadata entries carry over.
base::Result<KeyValueConfig> KeyValueConfigForPreview(const BucketConfigDTO& dto,
                                                      const nlohmann::json* current);

// The JetStream account information ($JS.API.INFO).
using AccountInfoFn = std::function<base::Result<nlohmann::json>()>;

// The backing stream's configuration, in the JetStream API's form and key
// order. Checks the bucket name, the history (0 means 1, at most 64) and,
// for a limit marker TTL, that the server's API level is at least 1.
base::Result<OrderedJson> PrepareKeyValueConfig(const AccountInfoFn& account_info, KeyValueConfig config);

}  // namespace zorv::kv
