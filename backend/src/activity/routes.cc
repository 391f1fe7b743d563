#include "activity/routes.h"

#include "activity/handlers.h"

namespace zorv::activity {

void AddRoutes(feature::Routes& routes, ActivityManager& manager, const logging::Logger& log) {
  using httputil::Request;
  using httputil::ResponseWriter;
  routes.Add({
      {"GET", "/api/connections/{connectionID}/activities/",
       [&manager, log](ResponseWriter& w, Request& r) { ActivitiesSocketHandler(manager, log, w, r); }},
      {"PUT", "/api/connections/{connectionID}/activities/{id}/abort",
       [&manager](ResponseWriter& w, Request& r) { AbortActivityHandler(manager, w, r); }},
      {"PUT", "/api/connections/{connectionID}/activities/abort-for-tab/{tabID}",
       [&manager](ResponseWriter& w, Request& r) { AbortActivitiesForTabHandler(manager, w, r); }},
  });
}

}  // namespace zorv::activity
