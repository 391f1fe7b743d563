/*
 * Turns the path parameters of the two abort requests into manager calls. Malformed IDs are
 * answered with a technical error before the manager is called.
 */
#include "activity/handlers.h"

#include "base/uuid.h"
#include "httputil/respond.h"

namespace zorv::activity {

void AbortActivity(ActivityManager& manager, httputil::ResponseWriter& w, httputil::Request& r) {
  const std::string id = r.PathParam("id");
  if (!base::IsUuidText(id)) {
    httputil::SendTechnicalError(w, base::Error("id is not a valid uuid"));
    return;
  }
  // IDs compare as exact text: another spelling of the same UUID finds nothing.
  if (base::Status status = manager.AbortActivity(id); !status.ok()) {
    httputil::SendTechnicalError(w, status.error());
    return;
  }
  w.WriteHeader(200);
}

void AbortActivitiesForTab(ActivityManager& manager, httputil::ResponseWriter& w, httputil::Request& r) {
  const std::string tab_id = r.PathParam("tabID");
  // An empty ID must not reach the manager, where it would match the activities that have no tab.
  if (tab_id.empty()) {
    httputil::SendTechnicalError(w, base::Error("tabID is required"));
    return;
  }
  if (!base::IsUuidText(tab_id)) {
    httputil::SendTechnicalError(w, base::Error("tabID is not a valid uuid"));
    return;
  }
  // Nothing is returned, so a tab without activities is also answered with 200.
  manager.AbortActivitiesForTab(tab_id);
  w.WriteHeader(200);
}

}  // namespace zorv::activity
