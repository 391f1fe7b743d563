#include "backup/feature.h"

#include <memory>

#include "backup/backup_service.h"
#include "connection/active_connection_manager.h"
#include "httputil/json_decode.h"
#include "httputil/respond.h"

namespace zorv::backup {
namespace {

using OJson = nlohmann::ordered_json;

struct BackupRequest {
  std::string destination;
  std::vector<std::string> streams;
};

base::Result<BackupRequest> DecodeBackupRequest(const OJson& body) {
  httputil::JsonDecoder d;
  BackupRequest request;
  if (d.IsObject(body, "backup request")) {
    d.String(body, "destination", "", request.destination);
    d.StringList(body, "streams", "", request.streams);
  }
  if (!d.status().ok()) return d.status().error();
  return request;
}

}  // namespace

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  auto service = std::make_shared<BackupService>(*services.activity_manager, *services.connection_manager,
                                                 services.log.With("component", "backup"));
  routes.Add({"PUT", "/api/connections/{connectionID}/backup-restore/backup-streams",
              [service](httputil::ResponseWriter& w, httputil::Request& r) {
                auto body = httputil::DecodeBody(w, r, DecodeBackupRequest);
                if (!body.ok()) return;
                // The request's own end does not stop the backup.
                if (base::Status done =
                        service->BackupStreams(r.PathParam("connectionID"), body->streams, body->destination);
                    !done.ok()) {
                  return httputil::SendTechnicalError(w, done.error());
                }
                w.WriteHeader(200);
              }});
  return base::Ok();
}

}  // namespace zorv::backup
