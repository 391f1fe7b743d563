/*
 * Maps the paths of the activities socket and the two abort requests to their handlers. The
 * manager is bound with std::ref because it cannot be copied, so it has to outlive the registered
 * routes.
 */
#include "activity/routes.h"

#include <functional>

#include "activity/handlers.h"

namespace zorv::activity {

void AddRoutes(feature::Routes& routes, ActivityManager& manager, const logging::Logger& log,
               const websocketutil::SocketSetup& sockets) {
  routes.Add({
      {"GET", "/api/connections/{connectionID}/activities/",
       feature::Bind(ActivitiesSocket, std::ref(manager), log, sockets)},
      {"PUT", "/api/connections/{connectionID}/activities/{id}/abort", feature::Bind(AbortActivity, std::ref(manager))},
      {"PUT", "/api/connections/{connectionID}/activities/abort-for-tab/{tabID}",
       feature::Bind(AbortActivitiesForTab, std::ref(manager))},
  });
}

}  // namespace zorv::activity
