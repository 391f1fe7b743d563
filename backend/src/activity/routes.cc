#include "activity/routes.h"

#include <functional>

#include "activity/handlers.h"

namespace zorv::activity {

void AddRoutes(feature::Routes& routes, ActivityManager& manager, const logging::Logger& log,
               const websocketutil::SocketSetup& sockets) {
  routes.Add({
      {"GET", "/api/connections/{connectionID}/activities/",
       feature::Bind(ActivitiesSocketHandler, std::ref(manager), log, sockets)},
      {"PUT", "/api/connections/{connectionID}/activities/{id}/abort",
       feature::Bind(AbortActivityHandler, std::ref(manager))},
      {"PUT", "/api/connections/{connectionID}/activities/abort-for-tab/{tabID}",
       feature::Bind(AbortActivitiesForTabHandler, std::ref(manager))},
  });
}

}  // namespace zorv::activity
