// The HTTP handlers of the activities; routes.cc binds them to paths.
#pragma once

#include "activity/activity_manager.h"
#include "httputil/http.h"
#include "logging/logger.h"
#include "websocketutil/accept.h"

namespace zorv::activity {

// A WebSocket of update messages for {connectionID}.
void ActivitiesSocket(ActivityManager& manager, const logging::Logger& log, const websocketutil::SocketSetup& sockets,
                      httputil::ResponseWriter& w, httputil::Request& r);
// Aborts the activity {id}.
void AbortActivity(ActivityManager& manager, httputil::ResponseWriter& w, httputil::Request& r);
// Aborts every activity the tab {tabID} started.
void AbortActivitiesForTab(ActivityManager& manager, httputil::ResponseWriter& w, httputil::Request& r);

}  // namespace zorv::activity
