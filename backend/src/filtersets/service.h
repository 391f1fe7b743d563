// The filter sets the message pages offer: listing for a stream page,
// creating, changing and deleting. A deleted connection's sets go with its
// record (filtersets/feature.cc).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "filtersets/dto.h"
#include "filtersets/storage.h"
#include "logging/logger.h"

namespace zorv::filtersets {

class FilterSetService {
 public:
  FilterSetService(std::shared_ptr<FilterSetStorage> storage, logging::Logger log)
      : storage_(std::move(storage)), log_(std::move(log)) {}

  base::Result<std::vector<FilterSet>> GetFilterSets(const std::string& connection_id, const std::string& stream_name);
  // Gives the set a new ID and its times, checks and stores it.
  base::Status CreateFilterSet(FilterSet& set);
  base::Status UpdateFilterSet(FilterSet& set);
  base::Status DeleteFilterSet(const std::string& id);
  // nullopt when no stored set has the ID.
  base::Result<std::optional<FilterSet>> GetFilterSetByID(const std::string& id);

 private:
  std::shared_ptr<FilterSetStorage> storage_;
  logging::Logger log_;
};

// The stored set with the update applied: name and filters always; scope,
// connection and stream only when the update names a scope.
FilterSet ApplyUpdate(FilterSet stored, const FilterSetRequest& update);

}  // namespace zorv::filtersets
