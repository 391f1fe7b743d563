/*
 * Translates between object stores and the JSON of the streams that hold them. StreamConfigFor
 * builds the configuration for a new store, and StatusFromStreamInfo reads a store's status back.
 * Both rely on the naming helpers, which map a bucket to its stream name and subjects and a stream
 * name back to its bucket.
 */
#include "objectstore/store_status.h"

#include "base/ascii.h"
#include "objectstore/names.h"

namespace zorv::objectstore {

nlohmann::json StreamConfigFor(const StoreConfig& config) {
  nlohmann::json stream = {
      {"name", StreamName(config.bucket)},
      {"subjects", {AllChunksSubject(config.bucket), AllMetaSubject(config.bucket)}},
      {"retention", "limits"},
      {"max_consumers", -1},
      {"max_msgs", -1},
      {"max_bytes", config.max_bytes},
      {"max_age", config.ttl.count()},
      {"max_msgs_per_subject", -1},
      {"max_msg_size", -1},
      {"discard", "new"},
      {"storage", config.storage},
      {"num_replicas", config.replicas},
      {"duplicate_window", 0},
      {"allow_rollup_hdrs", true},
      {"allow_direct", true},
  };
  // A store with a TTL keeps the server's default duplicate window, which
  // must not exceed the maximum age.
  if (config.ttl.count() > 0) stream.erase("duplicate_window");
  // Optional fields are left out altogether when unset, not sent as empty values.
  if (!config.description.empty()) stream["description"] = config.description;
  if (!config.metadata.empty()) stream["metadata"] = config.metadata;
  if (config.compression) stream["compression"] = "s2";
  return stream;
}

base::Result<StoreStatus> StatusFromStreamInfo(const nlohmann::json& info) {
  // The at() and get() calls throw on a missing field or a wrong type; the catch below turns that
  // into an error result, so no JSON exception leaves here.
  try {
    const auto& config = info.at("config");
    StoreStatus status;
    status.stream_name = config.at("name").get<std::string>();
    // The bucket is derived from the stream's name, so a stream named otherwise is refused.
    auto bucket = BucketOfStream(status.stream_name);
    if (!bucket) return base::Error("stream " + base::Quote(status.stream_name) + " is not an object store");
    status.bucket = *bucket;
    status.description = config.value("description", "");
    status.ttl = std::chrono::nanoseconds(config.value("max_age", int64_t{0}));
    status.storage = config.value("storage", "file");
    status.replicas = config.value("num_replicas", 1);
    status.sealed = config.value("sealed", false);
    if (auto it = config.find("metadata"); it != config.end() && it->is_object()) {
      status.metadata = it->get<std::map<std::string, std::string>>();
    }
    status.compressed = config.value("compression", "none") == "s2";
    // Without a state the size stays 0.
    if (auto state = info.find("state"); state != info.end()) status.size = state->value("bytes", uint64_t{0});
    status.stream_info = info;
    return status;
  } catch (const nlohmann::json::exception& e) {
    return base::Error(std::string("invalid stream information: ") + e.what());
  }
}

}  // namespace zorv::objectstore
