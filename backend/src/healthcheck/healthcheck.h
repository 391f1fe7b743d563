// The backend health socket: the web UI keeps it open to know the backend is
// alive. It sends nothing; its content is its open state and the pings.
#pragma once

#include "httputil/http.h"
#include "logging/logger.h"
#include "websocketutil/accept.h"

namespace zorv::healthcheck {

// Serves the health socket until the peer goes or a ping fails, or until
// shutdown.
void Healthcheck(const logging::Logger& log, const websocketutil::SocketSetup& sockets, httputil::ResponseWriter& w,
                 httputil::Request& r);

}  // namespace zorv::healthcheck
