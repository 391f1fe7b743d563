// Accepting WebSocket upgrades with the settings every socket of the backend
// shares: origin check, no compression, no subprotocols, 32 KiB read limit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "httputil/http.h"
#include "platform/env.h"
#include "websocketutil/websocket.h"

namespace zorv::websocketutil {

// What every socket handler of the backend is given (feature::Services
// hands it out): where an upgrade may come from, the context that ends at
// shutdown, under which a socket's work runs so that shutdown ends it, and
// the Env that starts a socket's threads.
struct SocketSetup {
  base::ContextPtr root_ctx;
  // Origins allowed besides the request's own host: the shell's page and the
  // --allow-origin values.
  std::vector<std::string> allowed_origins;
  // None: no socket can start its tasks (PingLoop::Start fails).
  platform::Env* env = nullptr;
};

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
// With setup.allowed_origins.
base::Result<std::shared_ptr<WebSocket>> Accept(httputil::ResponseWriter& w, const httputil::Request& r,
                                                const SocketSetup& setup);
// With no allowed origin besides the request's own host.
base::Result<std::shared_ptr<WebSocket>> Accept(httputil::ResponseWriter& w,
                                                const httputil::Request& r);

}  // namespace zorv::websocketutil
