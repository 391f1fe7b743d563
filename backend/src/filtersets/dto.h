// The JSON forms of a filter set: stored, answered and requested.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "filtersets/filter_set.h"

namespace zorv::filtersets {

// The stored form: times with their fractions.
std::string EncodeFilterSet(const FilterSet& set);
std::optional<FilterSet> DecodeStoredFilterSet(std::string_view text);
// FilterSetDTO: times at whole seconds.
nlohmann::ordered_json FilterSetToDTO(const FilterSet& set);

struct FilterSetRequest {
  std::string name;
  std::string scope;
  nlohmann::ordered_json filters;
  std::string connection_id;
  std::string stream_name;
};
// Body of a create or an update; fails for a value of the wrong type.
base::Result<FilterSetRequest> DecodeFilterSetRequest(const nlohmann::ordered_json& body);

}  // namespace zorv::filtersets
