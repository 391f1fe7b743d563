/*
 * Serves the request that backs up streams of one connection. The handler decodes the body, runs
 * the whole backup within the call and answers when it is over, with a bare 200 or a technical
 * error.
 */
#include "backup/routes.h"

#include "backup/dto.h"
#include "httputil/json_decode.h"
#include "httputil/respond.h"

namespace zorv::backup {
namespace {

void BackupStreams(BackupService& service, httputil::ResponseWriter& w, httputil::Request& r) {
  auto body = httputil::DecodeBody(w, r, DecodeBackupRequest);
  if (!body.ok()) return;
  // The request's own end does not stop the backup.
  if (base::Status done = service.BackupStreams(r.PathParam("connectionID"), body->streams, body->destination);
      !done.ok()) {
    return httputil::SendTechnicalError(w, done.error());
  }
  w.WriteHeader(200);
}

}  // namespace

void AddRoutes(feature::Routes& routes, std::shared_ptr<BackupService> service) {
  routes.Add({
      {"PUT", "/api/connections/{connectionID}/backup-restore/backup-streams", feature::Bind(BackupStreams, service)},
  });
}

}  // namespace zorv::backup
