#include "activity/feature.h"

#include "base/uuid.h"
#include "httputil/respond.h"

namespace zorv::activity {

void Start(const base::ContextPtr& root_ctx, httputil::Router& per_connection,
           const logging::Logger& log) {
  auto manager = GetActivityManager(log);
  RegisterRoutes(per_connection, manager);
  // Shutdown only cancels and joins the manager's own thread, so it may run
  // on the thread that ends the root context.
  root_ctx->OnDone([manager] { manager->Shutdown(); });
}

void RegisterRoutes(httputil::Router& per_connection, std::shared_ptr<ActivityManager> manager) {
  per_connection.Route("/activities", [&](httputil::Router& group) {
    group.Get("/", [manager](httputil::ResponseWriter& w, httputil::Request& r) {
      ActivitiesSocketHandler(*manager, w, r);
    });
    group.Put("/{id}/abort", [manager](httputil::ResponseWriter& w, httputil::Request& r) {
      AbortActivityHandler(*manager, w, r);
    });
    group.Put("/abort-for-tab/{tabID}",
              [manager](httputil::ResponseWriter& w, httputil::Request& r) {
                AbortActivitiesForTabHandler(*manager, w, r);
              });
  });
}

void AbortActivityHandler(ActivityManager& manager, httputil::ResponseWriter& w,
                          httputil::Request& r) {
  const std::string id = r.PathParam("id");
  if (!base::IsUuidText(id)) {
    httputil::SendTechnicalError(w, base::Error("id is not a valid uuid"));
    return;
  }
  // IDs compare as exact text: another spelling of the same UUID finds nothing.
  if (auto error = manager.AbortActivity(id)) {
    httputil::SendTechnicalError(w, *error);
    return;
  }
  w.WriteHeader(200);
}

void AbortActivitiesForTabHandler(ActivityManager& manager, httputil::ResponseWriter& w,
                                  httputil::Request& r) {
  const std::string tab_id = r.PathParam("tabID");
  if (tab_id.empty()) {
    httputil::SendTechnicalError(w, base::Error("tabID is required"));
    return;
  }
  if (!base::IsUuidText(tab_id)) {
    httputil::SendTechnicalError(w, base::Error("tabID is not a valid uuid"));
    return;
  }
  manager.AbortActivitiesForTab(tab_id);
  w.WriteHeader(200);
}

}  // namespace zorv::activity
