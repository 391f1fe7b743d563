/*
 * Serves one GET route that answers with the account record as JSON. A request finds its work
 * connection by the id in the path, uses the server's version to decide whether to ask for user
 * information, then collects and converts the record. A failed lookup or collection is sent as a
 * technical error instead.
 */
#include "accountinfo/routes.h"

#include <functional>

#include "accountinfo/account_info.h"
#include "accountinfo/dto.h"
#include "httputil/respond.h"

namespace zorv::accountinfo {
namespace {

void GetAccountInfo(connection::ActiveConnectionManager& manager, const logging::Logger& log,
                    httputil::ResponseWriter& w, httputil::Request& r) {
  auto conn = manager.GetWorkConnectionForID(r.PathParam("connectionID"));
  if (!conn.ok()) {
    httputil::SendTechnicalError(w, conn.error());
    return;
  }
  // A server whose INFO cannot be read is asked; the request then fails or
  // answers as the server decides.
  auto server = (*conn)->ConnectedServerInfo();
  bool ask = IsUserInfoSupported(server.ok() ? server->version : "");
  auto info = CollectAccountInfo(*conn, ask, log);
  if (!info.ok()) {
    httputil::SendTechnicalError(w, info.error());
    return;
  }
  httputil::SendJSON(w, AccountInfoWithUserInfoToDTO(*info));
}

}  // namespace

// The manager is bound by reference, so it must outlive the routes.
void AddRoutes(feature::Routes& routes, connection::ActiveConnectionManager& manager,
               const logging::Logger& log) {
  routes.Add({
      {"GET", "/api/connections/{connectionID}/account_info",
       feature::Bind(GetAccountInfo, std::ref(manager), log)},
  });
}

}  // namespace zorv::accountinfo
