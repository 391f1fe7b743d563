#include "filtersets/feature.h"

#include <memory>

#include "connection/active_connection_manager.h"
#include "filtersets/service.h"
#include "httputil/json_decode.h"
#include "httputil/respond.h"

namespace zorv::filtersets {
namespace {

using httputil::Request;
using httputil::ResponseWriter;

void Fail(ResponseWriter& w, const logging::Logger& log, std::string_view message, const base::Error& error,
          logging::Fields fields = {}) {
  fields.push_back(logging::Err(error));
  log.Error(message, std::move(fields));
  httputil::SendTechnicalError(w, error);
}

// Stored names have a bound; the check runs before any other.
bool NameTooLong(ResponseWriter& w, const FilterSetRequest& request) {
  if (request.name.size() <= kMaxFilterSetNameLength) return false;
  httputil::SendValidationError(
      w, base::Error("filter set name is longer than " + std::to_string(kMaxFilterSetNameLength) + " bytes",
                     base::ErrorKind::kInvalidArgument));
  return true;
}

void ListFilterSets(FilterSetService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  const std::string connection_id = r.PathParam("connectionID");
  const std::string stream = r.PathParam("name");
  auto sets = service.GetFilterSets(connection_id, stream);
  if (!sets.ok()) {
    return Fail(w, log, "failed to get filter sets", sets.error(), {{"connectionID", connection_id}, {"streamName", stream}});
  }
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const FilterSet& set : *sets) list.push_back(FilterSetToDTO(set));
  httputil::SendJSON(w, list);
}

void CreateFilterSet(FilterSetService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  auto body = httputil::DecodeBody(w, r, DecodeFilterSetRequest);
  if (!body.ok()) return log.Error("failed to read json for filter set creation", {logging::Err(body.error())});
  if (NameTooLong(w, *body)) return;
  // The set records the page it came from, whatever its scope or body says.
  FilterSet set{"", body->name, body->scope, body->filters, r.PathParam("connectionID"), r.PathParam("name")};
  if (base::Status created = service.CreateFilterSet(set); !created.ok()) {
    return Fail(w, log, "failed to create filter set", created.error());
  }
  httputil::SendJSON(w, FilterSetToDTO(set));
}

void UpdateFilterSet(FilterSetService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  auto body = httputil::DecodeBody(w, r, DecodeFilterSetRequest);
  if (!body.ok()) return log.Error("failed to read json for filter set update", {logging::Err(body.error())});
  if (NameTooLong(w, *body)) return;
  auto stored = service.GetFilterSetByID(r.PathParam("filterSetId"));
  if (!stored.ok()) return Fail(w, log, "failed to get filter set for update", stored.error());
  if (!*stored) {
    log.Error("failed to get filter set for update", {{"filterSetId", r.PathParam("filterSetId")}});
    return httputil::SendPlainError(w, "Filter set not found", base::ErrorKind::kNotFound);
  }
  FilterSet set = ApplyUpdate(std::move(**stored), *body);
  if (base::Status updated = service.UpdateFilterSet(set); !updated.ok()) {
    return Fail(w, log, "failed to update filter set", updated.error());
  }
  httputil::SendJSON(w, FilterSetToDTO(set));
}

void DeleteFilterSet(FilterSetService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  const std::string id = r.PathParam("filterSetId");
  if (base::Status deleted = service.DeleteFilterSet(id); !deleted.ok()) {
    return Fail(w, log, "failed to delete filter set", deleted.error(), {{"filterSetId", id}});
  }
  w.WriteHeader(204);
}

}  // namespace

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  auto storage = std::make_shared<FilterSetStorage>(*services.datastore, services.log);
  auto service = std::make_shared<FilterSetService>(storage, services.log);
  services.connection_manager->RegisterConnectionDeletionCallback(
      [service](const std::string& connection_id) { service->HandleConnectionDeleted(connection_id); });
  using Handler = void (*)(FilterSetService&, const logging::Logger&, ResponseWriter&, Request&);
  const logging::Logger log = services.stderr_log;
  auto bind = [&](Handler handler) {
    return [service, log, handler](ResponseWriter& w, Request& r) { handler(*service, log, w, r); };
  };
  routes.Add({
      {"GET", "/api/connections/{connectionID}/streams/{name}/filter-sets", bind(ListFilterSets)},
      {"POST", "/api/connections/{connectionID}/streams/{name}/filter-sets", bind(CreateFilterSet)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}/filter-sets/{filterSetId}", bind(UpdateFilterSet)},
      {"DELETE", "/api/connections/{connectionID}/streams/{name}/filter-sets/{filterSetId}", bind(DeleteFilterSet)},
  });
  return base::Ok();
}

}  // namespace zorv::filtersets
