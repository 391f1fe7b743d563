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
  const base::Error invalid("the body must be an object with the text destination and the list of texts streams",
                            base::ErrorKind::kInvalidArgument);
  if (!body.is_object()) return invalid;
  BackupRequest request;
  if (auto it = body.find("destination"); it != body.end() && !it->is_null()) {
    if (!it->is_string()) return invalid;
    request.destination = it->get<std::string>();
  }
  if (auto it = body.find("streams"); it != body.end() && !it->is_null()) {
    if (!it->is_array()) return invalid;
    for (const OJson& name : *it) {
      if (!name.is_string()) return invalid;
      request.streams.push_back(name.get<std::string>());
    }
  }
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
