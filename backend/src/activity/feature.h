// The activity feature: the routes under /connections/{connectionID}/activities
// (the activities socket and the two abort routes) and the tie between the
// backend's root context and the manager's shutdown.
#pragma once

#include <memory>

#include "activity/activity_manager.h"
#include "base/context.h"
#include "httputil/http.h"
#include "logging/logger.h"

namespace zorv::activity {

// Registers the routes on the per-connection router with the process-wide
// manager and shuts that manager down when root_ctx ends.
void Start(const base::ContextPtr& root_ctx, httputil::Router& per_connection,
           const logging::Logger& log);

// The same over a given manager (tests).
void RegisterRoutes(httputil::Router& per_connection, std::shared_ptr<ActivityManager> manager);

// GET the group path: a WebSocket of update messages for {connectionID}.
void ActivitiesSocketHandler(ActivityManager& manager, httputil::ResponseWriter& w,
                             httputil::Request& r);
// PUT /{id}/abort.
void AbortActivityHandler(ActivityManager& manager, httputil::ResponseWriter& w,
                          httputil::Request& r);
// PUT /abort-for-tab/{tabID}.
void AbortActivitiesForTabHandler(ActivityManager& manager, httputil::ResponseWriter& w,
                                  httputil::Request& r);

}  // namespace zorv::activity
