/*
 * Sits between the routes and the storage: it gives new sets their ID, checks the filters, logs
 * the operation and adds context to errors. The storage checks the rest of the record. Changing or
 * deleting by ID starts with a search through the stored sets, because the ID alone does not tell
 * which bucket holds a set.
 */
#include "filtersets/service.h"

#include "base/uuid.h"

namespace zorv::filtersets {

FilterSet ApplyUpdate(FilterSet stored, const FilterSetRequest& update) {
  stored.name = update.name;
  stored.filters = update.filters;
  stored.updated_at = std::chrono::system_clock::now();
  // Scope, connection and stream are replaced together, even by empty values. A set on stream
  // "orders" of "c1" updated to scope "connection" with only "c1" given loses its stream name;
  // with no scope given it stays where it is.
  if (!update.scope.empty()) {
    stored.scope = update.scope;
    stored.connection_id = update.connection_id;
    stored.stream_name = update.stream_name;
  }
  return stored;
}

base::Result<std::vector<FilterSet>> FilterSetService::GetFilterSets(const std::string& connection_id,
                                                                     const std::string& stream_name) {
  log_.Debug("Getting filter sets", {{"connectionID", connection_id}, {"streamName", stream_name}});
  auto sets = storage_->GetFilterSets(connection_id, stream_name);
  if (!sets.ok()) return base::Error::Wrap("failed to get filter sets", sets.error());
  return sets;
}

base::Status FilterSetService::CreateFilterSet(FilterSet& set) {
  // Replaces an ID the caller may have set; the storage refuses a set without one.
  set.id = base::NewUuidV4();
  // Has to be done here, as ValidateFilterSet in the storage does not look at the filters.
  if (base::Status invalid = ValidateFilters(set.filters); !invalid.ok()) {
    return base::Error::Wrap("invalid filters", invalid.error());
  }
  set.created_at = set.updated_at = std::chrono::system_clock::now();
  log_.Info("Creating filter set", {{"id", set.id}, {"name", set.name}, {"scope", set.scope}});
  return storage_->SaveFilterSet(set);
}

base::Status FilterSetService::UpdateFilterSet(FilterSet& set) {
  if (base::Status invalid = ValidateFilters(set.filters); !invalid.ok()) {
    return base::Error::Wrap("invalid filters", invalid.error());
  }
  log_.Info("Updating filter set", {{"id", set.id}, {"name", set.name}, {"scope", set.scope}});
  return storage_->UpdateFilterSet(set);
}

base::Result<std::optional<FilterSet>> FilterSetService::GetFilterSetByID(const std::string& id) {
  log_.Debug("Getting filter set by ID", {{"id", id}});
  auto all = storage_->GetAllFilterSets();
  if (!all.ok()) return base::Error::Wrap("failed to get all filter sets", all.error());
  // A linear search over global, connection and stream sets; the first match is moved out of the
  // temporary list.
  for (FilterSet& set : *all) {
    if (set.id == id) return std::optional<FilterSet>(std::move(set));
  }
  return std::optional<FilterSet>();
}

base::Status FilterSetService::DeleteFilterSet(const std::string& id) {
  log_.Info("Deleting filter set", {{"id", id}});
  auto found = GetFilterSetByID(id);
  if (!found.ok()) return base::Error::Wrap("failed to get filter set", found.error());
  if (!*found) {
    return base::Error::Wrap("failed to get filter set",
                             base::Error("filter set with ID '" + id + "' not found", base::ErrorKind::kNotFound));
  }
  // The stored scope, connection and stream lead the storage to the right bucket.
  const FilterSet& set = **found;
  return storage_->DeleteFilterSet(set.id, set.scope, set.connection_id, set.stream_name);
}

}  // namespace zorv::filtersets
