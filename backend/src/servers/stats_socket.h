// The live statistics socket and the stop route of a watch.
#pragma once

#include "activity/activity_manager.h"
#include "httputil/http.h"
#include "logging/logger.h"
#include "websocketutil/accept.h"
#include "servers/stats_watch.h"

namespace zorv::servers {

inline constexpr int kCloseActivityNotFound = 4404;

void WatchServerStats(StatsWatches& watches, activity::ActivityManager& activities, const logging::Logger& log,
                      const websocketutil::SocketSetup& sockets, httputil::ResponseWriter& w, httputil::Request& r);

void StopServerStats(activity::ActivityManager& activities, const logging::Logger& log, httputil::ResponseWriter& w,
                     httputil::Request& r);

}  // namespace zorv::servers
