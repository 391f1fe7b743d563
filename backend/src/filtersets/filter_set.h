// A filter set: a named, stored group of message filters that the message
// page of a stream can apply again, offered globally, on every stream of one
// connection, or on one stream.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace zorv::filtersets {

inline constexpr char kScopeGlobal[] = "global";
inline constexpr char kScopeConnection[] = "connection";
inline constexpr char kScopeStream[] = "stream";

// Longer names are refused with a validation error before anything is stored.
inline constexpr size_t kMaxFilterSetNameLength = 256;

struct FilterSet {
  std::string id;
  std::string name;
  std::string scope;
  // The filters as the client sent them; null when none were sent.
  nlohmann::ordered_json filters;
  std::string connection_id;
  std::string stream_name;
  std::chrono::system_clock::time_point created_at{};
  std::chrono::system_clock::time_point updated_at{};
};

// The checks of the well-known filter keys ("filters cannot be empty - ...").
base::Status ValidateFilters(const nlohmann::ordered_json& filters);
// The checks of the record ("connectionID is required for stream scope").
base::Status ValidateFilterSet(const FilterSet& set);

}  // namespace zorv::filtersets
