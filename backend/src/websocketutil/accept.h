// Accepting WebSocket upgrades with the settings every socket of the backend
// shares: origin check, no compression, no subprotocols, 32 KiB read limit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "httputil/http.h"
#include "websocketutil/websocket.h"

namespace zorv::websocketutil {

// The origins Accept allows by default. Set once at start-up (the root
// router's setup does it), before the server serves.
void SetDefaultAllowedOrigins(std::vector<std::string> origins);
std::vector<std::string> DefaultAllowedOrigins();

// True when the upgrade may go on: no Origin header, an Origin whose host
// equals the request's Host, or an Origin in allowed_origins.
bool OriginAllowed(const httputil::Request& r, const std::vector<std::string>& allowed_origins);

// Accepts the upgrade. A refused origin answers 403 with the plain text
// "request Origin %q is not authorized for Host %q"; an invalid upgrade is
// answered by the server with its error status. Either failure returns the
// error and the request has been answered.
base::Result<std::shared_ptr<WebSocket>> Accept(httputil::ResponseWriter& w,
                                                const httputil::Request& r,
                                                const std::vector<std::string>& allowed_origins);
// With DefaultAllowedOrigins().
base::Result<std::shared_ptr<WebSocket>> Accept(httputil::ResponseWriter& w,
                                                const httputil::Request& r);

}  // namespace zorv::websocketutil
