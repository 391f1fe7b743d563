/*
 * Answers the HTTP requests that list, create, change and delete filter sets. A create or an
 * update decodes the body, checks the length of the name, lets the service check and store the
 * set, and then answers with the same set object, which the service and the storage have filled in
 * on the way. Failures of the service are both logged and sent, and each handler returns right
 * after it has sent an error.
 */
#include "filtersets/routes.h"

#include "httputil/json_decode.h"
#include "httputil/respond.h"

namespace zorv::filtersets {
namespace {

using httputil::Request;
using httputil::ResponseWriter;

// Stored names have a bound; the check runs before any other.
bool NameTooLong(ResponseWriter& w, const FilterSetRequest& request) {
  // size() counts bytes, not characters: 256 plain letters pass, while 129 letters of two UTF-8
  // bytes each make 258 and are refused.
  if (request.name.size() <= kMaxFilterSetNameLength) return false;
  httputil::SendValidationError(
      w, base::Error("filter set name is longer than " + std::to_string(kMaxFilterSetNameLength) + " bytes",
                     base::ErrorKind::kInvalidArgument));
  // True means that the answer has been sent, so the caller must return without writing another.
  return true;
}

void ListFilterSets(FilterSetService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  const std::string connection_id = r.PathParam("connectionID");
  const std::string stream = r.PathParam("name");
  auto sets = service.GetFilterSets(connection_id, stream);
  if (!sets.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to get filter sets", sets.error(),
                                              {{"connectionID", connection_id}, {"streamName", stream}});
  }
  // Starts as an array because a default JSON value is null: with no sets the client gets [] and
  // not null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const FilterSet& set : *sets) list.push_back(FilterSetToDTO(set));
  httputil::SendJSON(w, list);
}

void CreateFilterSet(FilterSetService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  auto body = httputil::DecodeBody(w, r, DecodeFilterSetRequest);
  // Only logs; the answer to a bad body is left to DecodeBody, which was given the writer.
  if (!body.ok()) return log.Error("failed to read json for filter set creation", {logging::Err(body.error())});
  if (NameTooLong(w, *body)) return;
  // The set records the page it came from, whatever its scope or body says.
  FilterSet set{"", body->name, body->scope, body->filters, r.PathParam("connectionID"), r.PathParam("name")};
  // Changes set in place: the ID and the times in the answer below come from this call.
  if (base::Status created = service.CreateFilterSet(set); !created.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to create filter set", created.error());
  }
  httputil::SendJSON(w, FilterSetToDTO(set));
}

void UpdateFilterSet(FilterSetService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  auto body = httputil::DecodeBody(w, r, DecodeFilterSetRequest);
  if (!body.ok()) return log.Error("failed to read json for filter set update", {logging::Err(body.error())});
  if (NameTooLong(w, *body)) return;
  // The stored set is needed first, since the body carries no ID or creation time and may leave
  // out the scope.
  auto stored = service.GetFilterSetByID(r.PathParam("filterSetId"));
  if (!stored.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to get filter set for update", stored.error());
  }
  // A successful lookup can still hold no set; that is a 404 and not a technical error.
  if (!*stored) {
    log.Error("failed to get filter set for update", {{"filterSetId", r.PathParam("filterSetId")}});
    return httputil::SendPlainError(w, "Filter set not found", base::ErrorKind::kNotFound);
  }
  FilterSet set = ApplyUpdate(std::move(**stored), *body);
  if (base::Status updated = service.UpdateFilterSet(set); !updated.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to update filter set", updated.error());
  }
  httputil::SendJSON(w, FilterSetToDTO(set));
}

void DeleteFilterSet(FilterSetService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  const std::string id = r.PathParam("filterSetId");
  if (base::Status deleted = service.DeleteFilterSet(id); !deleted.ok()) {
    return httputil::LogAndSendTechnicalError(w, log, "failed to delete filter set", deleted.error(),
                                              {{"filterSetId", id}});
  }
  // 204 stands for success without a body, so nothing is written after it.
  w.WriteHeader(204);
}

}  // namespace

void AddRoutes(feature::Routes& routes, std::shared_ptr<FilterSetService> service, const logging::Logger& log) {
  // The names in braces are the ones the handlers pass to PathParam, so a rename has to be made in
  // both places.
  routes.Add({
      {"GET", "/api/connections/{connectionID}/streams/{name}/filter-sets",
       feature::Bind(ListFilterSets, service, log)},
      {"POST", "/api/connections/{connectionID}/streams/{name}/filter-sets",
       feature::Bind(CreateFilterSet, service, log)},
      {"PUT", "/api/connections/{connectionID}/streams/{name}/filter-sets/{filterSetId}",
       feature::Bind(UpdateFilterSet, service, log)},
      {"DELETE", "/api/connections/{connectionID}/streams/{name}/filter-sets/{filterSetId}",
       feature::Bind(DeleteFilterSet, service, log)},
  });
}

}  // namespace zorv::filtersets
