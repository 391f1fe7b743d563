#include "microservices/routes.h"

#include "httputil/respond.h"
#include "paginationutil/page.h"

namespace zorv::microservices {
namespace {

constexpr int64_t kDefaultLimit = 150;
// What the per-service routes log when they fail.
constexpr std::string_view kGetFailed = "Failed to get microservice";

using httputil::Request;
using httputil::ResponseWriter;

void GetNames(MicroserviceService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  NamesQuery query;
  query.search = r.Query("search");
  query.bypass_cache = r.Query("disableCache") == "true";
  query.fuzzy_match = r.Query("fuzzyMatch") == "true";
  query.limit = kDefaultLimit;
  // An empty value counts as absent, as in the other lists.
  if (auto text = r.QueryValue("limit"); text && !text->empty()) {
    auto limit = paginationutil::ParseDecimalInt(*text);
    if (!limit.ok()) return httputil::LogAndSendTechnicalError(w, log, "Failed to parse limit", limit.error());
    if (*limit > 0) query.limit = *limit;
  }
  auto page = service.PingMicroservices(r.PathParam("connectionID"), query);
  if (!page.ok()) return httputil::LogAndSendTechnicalError(w, log, "Failed to ping microservice", page.error());
  paginationutil::Page answer;
  answer.items = OrderedJson::array();
  for (const Json& ping : page->items) answer.items.push_back(MicroName(ping));
  answer.total = page->total;
  answer.last_page = false;
  log.Debug("Found " + std::to_string(page->items.size()) + " microservices");
  httputil::SendJSON(w, answer.ToJSON());
}

void GetPings(MicroserviceService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  auto pings = service.PingMicroservicesByName(r.PathParam("connectionID"), r.PathParam("name"));
  if (!pings.ok()) return httputil::LogAndSendTechnicalError(w, log, kGetFailed, pings.error());
  OrderedJson list = OrderedJson::array();
  for (const Json& ping : *pings) list.push_back(MicroPingToMicroservicePingDTO(ping));
  httputil::SendJSON(w, list);
}

void GetStats(MicroserviceService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  auto stats = service.MicroserviceStatsByName(r.PathParam("connectionID"), r.PathParam("name"));
  if (!stats.ok()) return httputil::LogAndSendTechnicalError(w, log, kGetFailed, stats.error());
  OrderedJson list = OrderedJson::array();
  for (const MicroReply& reply : *stats) list.push_back(MicroStatsToMicroserviceStatsDTO(reply));
  httputil::SendJSON(w, list);
}

void GetInstanceStats(MicroserviceService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  auto stats =
      service.MicroserviceStatsByNameAndID(r.PathParam("connectionID"), r.PathParam("name"), r.PathParam("id"));
  if (!stats.ok()) return httputil::LogAndSendTechnicalError(w, log, kGetFailed, stats.error());
  if (!*stats) {
    w.WriteHeader(404);
    return;
  }
  httputil::SendJSON(w, MicroStatsToMicroserviceStatsDTO(**stats));
}

void GetInfo(MicroserviceService& service, const logging::Logger& log, ResponseWriter& w, Request& r) {
  auto infos = service.MicroserviceInfoByName(r.PathParam("connectionID"), r.PathParam("name"));
  if (!infos.ok()) return httputil::LogAndSendTechnicalError(w, log, kGetFailed, infos.error());
  OrderedJson list = OrderedJson::array();
  for (const MicroReply& reply : *infos) list.push_back(MicroInfoToMicroserviceInfoDTO(reply));
  httputil::SendJSON(w, list);
}

}  // namespace

void AddRoutes(feature::Routes& routes, std::shared_ptr<MicroserviceService> service, const logging::Logger& log) {
  routes.Add({
      {"GET", "/api/connections/{connectionID}/microservice_names", feature::Bind(GetNames, service, log)},
      {"GET", "/api/connections/{connectionID}/microservices/{name}/ping", feature::Bind(GetPings, service, log)},
      {"GET", "/api/connections/{connectionID}/microservices/{name}/stats", feature::Bind(GetStats, service, log)},
      {"GET", "/api/connections/{connectionID}/microservices/{name}/stats/{id}",
       feature::Bind(GetInstanceStats, service, log)},
      {"GET", "/api/connections/{connectionID}/microservices/{name}/info", feature::Bind(GetInfo, service, log)},
  });
}

}  // namespace zorv::microservices
