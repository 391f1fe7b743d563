// Object stores as streams: the stream configuration a new store gets, and
// a store's status read from its stream's information.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "base/error.h"

namespace zorv::objectstore {

struct StoreConfig {
  std::string bucket;
  std::string description;
  std::chrono::nanoseconds ttl{0};  // maximum object age; 0: none
  int64_t max_bytes = -1;           // -1: unlimited
  std::string storage = "file";     // "file" or "memory"
  int replicas = 1;
  std::map<std::string, std::string> metadata;  // servers before 2.10 drop it
  bool compression = false;                     // servers before 2.10 drop it
};

struct StoreStatus {
  std::string bucket;
  std::string description;
  std::chrono::nanoseconds ttl{0};
  std::string storage;
  int replicas = 1;
  bool sealed = false;
  uint64_t size = 0;  // bytes held by the stream
  std::map<std::string, std::string> metadata;
  bool compressed = false;
  std::string backing_store = "JetStream";
  std::string stream_name;
  nlohmann::json stream_info;  // the stream's information as the server gave it
};

// The body of a STREAM.CREATE request for the store.
nlohmann::json StreamConfigFor(const StoreConfig& config);

// The status of a store from its stream's information.
base::Result<StoreStatus> StatusFromStreamInfo(const nlohmann::json& info);

}  // namespace zorv::objectstore
