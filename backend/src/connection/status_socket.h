// The connection-status socket: one JSON frame per connection state, first
// for every connection tried since start, then on every change.
#pragma once

#include "connection/active_connection_manager.h"
#include "httputil/http.h"
#include "logging/logger.h"
#include "websocketutil/accept.h"

namespace zorv::connection {

// Serves one socket until the peer goes or stops answering pings, or until
// shutdown; then closes it with 1011.
void ServeConnectionStatusSocket(httputil::ResponseWriter& w, httputil::Request& r,
                                 ConnectionManagerControl& manager, const logging::Logger& log,
                                 const websocketutil::SocketSetup& sockets);

}  // namespace zorv::connection
