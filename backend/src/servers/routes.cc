/*
 * Maps HTTP requests onto the server service and the statistics watch handlers. A service handler
 * reads its path and query parameters, calls the service, sends a technical error and returns on
 * failure, and otherwise converts the result to a DTO and sends it as JSON. The handlers here keep
 * no state of their own. AddRoutes binds them to the shared service and watches.
 */
#include "servers/routes.h"

#include <algorithm>
#include <functional>

#include "httputil/respond.h"
#include "paginationutil/page.h"
#include "servers/stats_socket.h"

namespace zorv::servers {
namespace {

constexpr int64_t kDefaultLimit = 150;

using httputil::Request;
using httputil::ResponseWriter;

ServerListQuery ListQueryFrom(const Request& r) {
  ServerListQuery query;
  query.search = r.Query("search");
  // Only the exact text "true" turns a flag on; "1" or "True" leaves it off.
  query.disable_cache = r.Query("disableCache") == "true";
  query.fuzzy_match = r.Query("fuzzyMatch") == "true";
  auto limit = paginationutil::ParseDecimalInt(r.Query("limit"));
  // SelectServers takes a limit of 0 or less as "keep all", so such values must not pass from
  // here. They fall back to the default, as missing or unparsable text does: limit=20 gives 20,
  // while limit=0 and limit=abc give 150.
  query.limit = limit.ok() && *limit >= 1 ? *limit : kDefaultLimit;
  return query;
}

void GetServers(ServerService& service, ResponseWriter& w, Request& r) {
  auto servers = service.GetServers(r.PathParam("connectionID"), ListQueryFrom(r));
  if (!servers.ok()) {
    httputil::SendTechnicalError(w, servers.error());
    return;
  }
  // Read once, so that the whole list is converted against the same instant.
  const auto now = std::chrono::system_clock::now();
  OrderedJson list = OrderedJson::array();
  for (const Server& server : *servers) list.push_back(ServerToServerDTO(server, now));
  httputil::SendJSON(w, list);
}

void GetVarz(ServerService& service, ResponseWriter& w, Request& r) {
  auto report = service.GetServerVarz(r.PathParam("connectionID"), r.PathParam("serverID"));
  if (!report.ok()) {
    httputil::SendTechnicalError(w, report.error());
    return;
  }
  OrderedJson dto = VarzToVarzDTO(report->varz);
  // The round-trip time is measured by the service and is not part of the server's report, so it
  // is added after the conversion.
  dto["rtt"] = ConvertDurationToString(report->rtt);
  httputil::SendJSON(w, dto);
}

void GetLeafz(ServerService& service, ResponseWriter& w, Request& r) {
  auto report = service.GetServerLeafz(r.PathParam("connectionID"), r.PathParam("serverID"));
  if (!report.ok()) {
    httputil::SendTechnicalError(w, report.error());
    return;
  }
  httputil::SendJSON(w, LeafzToLeafzDTO(*report));
}

void GetAccountz(ServerService& service, ResponseWriter& w, Request& r) {
  auto report = service.GetServerAccountz(r.PathParam("connectionID"), r.PathParam("serverID"));
  if (!report.ok()) {
    httputil::SendTechnicalError(w, report.error());
    return;
  }
  OrderedJson dto = AccountzToAccountzDTO(*report);
  // The contains test comes first because operator[] on a missing key would insert a null
  // "accounts" into the response.
  if (dto.contains("accounts")) std::sort(dto["accounts"].begin(), dto["accounts"].end());
  httputil::SendJSON(w, dto);
}

// Sort key for the inbound remotes. A remote without a connection or a name gives the empty string
// and so sorts before the named ones.
std::string ConnectionName(const OrderedJson& remote) {
  if (!remote.contains("connection")) return "";
  const OrderedJson& connection = remote["connection"];
  return connection.contains("name") ? connection["name"].get<std::string>() : "";
}

void GetGatewayz(ServerService& service, ResponseWriter& w, Request& r) {
  auto report = service.GetGatewayz(r.PathParam("connectionID"), r.PathParam("serverID"));
  if (!report.ok()) {
    httputil::SendTechnicalError(w, report.error());
    return;
  }
  OrderedJson dto = GatewayzToGatewayzDTO(*report);
  // Inbound gateways are an object from gateway name to a list of remotes. Each list is sorted by
  // itself, so the response does not depend on the order in which the server reported its
  // connections.
  if (dto["inbound_gateways"].is_object()) {
    for (auto& [name, remotes] : dto["inbound_gateways"].items()) {
      std::sort(remotes.begin(), remotes.end(), [](const OrderedJson& a, const OrderedJson& b) {
        return ConnectionName(a) < ConnectionName(b);
      });
    }
  }
  httputil::SendJSON(w, dto);
}

void ReloadServerConfig(ServerService& service, ResponseWriter& w, Request& r) {
  auto reloaded = service.ReloadServerConfig(r.PathParam("connectionID"), r.PathParam("serverID"));
  if (!reloaded.ok()) {
    httputil::SendTechnicalError(w, reloaded.error());
    return;
  }
  // The value inside the result carries nothing more than success, so a fixed JSON string is the
  // whole answer.
  httputil::SendJSON(w, "ok");
}

void GetJetStreamRaftInfo(ServerService& service, ResponseWriter& w, Request& r) {
  auto members = service.GetJetStreamRaftInfo(r.PathParam("connectionID"));
  if (!members.ok()) {
    httputil::SendTechnicalError(w, members.error());
    return;
  }
  OrderedJson list = OrderedJson::array();
  // The service has already sorted the members by name; the conversion keeps that order.
  for (const JetStreamRaftInfo& member : *members) list.push_back(JetStreamRaftInfoToDTO(member));
  httputil::SendJSON(w, list);
}

}  // namespace

// The activity manager is bound through std::ref, so the handlers use the caller's object and it
// must outlive the routes. The service and the watches come as shared pointers, which lets several
// routes use the same instance.
void AddRoutes(feature::Routes& routes, std::shared_ptr<ServerService> service,
               std::shared_ptr<StatsWatches> watches, activity::ActivityManager& activities,
               const logging::Logger& log, const websocketutil::SocketSetup& sockets) {
  routes.Add({
      {"GET", "/api/connections/{connectionID}/servers", feature::Bind(GetServers, service)},
      {"GET", "/api/connections/{connectionID}/servers/{serverID}/varz", feature::Bind(GetVarz, service)},
      {"GET", "/api/connections/{connectionID}/servers/{serverID}/leafz", feature::Bind(GetLeafz, service)},
      {"GET", "/api/connections/{connectionID}/servers/{serverID}/accountz", feature::Bind(GetAccountz, service)},
      {"GET", "/api/connections/{connectionID}/servers/{serverID}/gatewayz", feature::Bind(GetGatewayz, service)},
      {"PUT", "/api/connections/{connectionID}/servers/{serverID}/reload", feature::Bind(ReloadServerConfig, service)},
      {"GET", "/api/connections/{connectionID}/jetstream-raft-info", feature::Bind(GetJetStreamRaftInfo, service)},
      {"GET", "/api/connections/{connectionID}/servers/stats/watch",
       feature::Bind(WatchServerStats, watches, std::ref(activities), log, sockets)},
      {"PUT", "/api/connections/{connectionID}/servers/stats/watch/{activityID}/stop",
       feature::Bind(StopServerStats, std::ref(activities), log)},
  });
}

}  // namespace zorv::servers
