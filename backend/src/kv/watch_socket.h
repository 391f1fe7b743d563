// The socket of a watch: its history first, then each recorded batch, every
// such frame an array of changes without their values, newest first; and
// between them {"status": "stopped", "reason"} when the connection to the
// server goes, {"status": "resumed"} when it is back. A watch that fails
// closes the socket with 1011 and why.
#pragma once

#include "httputil/http.h"
#include "kv/service.h"
#include "websocketutil/accept.h"

namespace zorv::kv {

void ServeWatchUpdates(KVService& service, const websocketutil::SocketSetup& sockets, httputil::ResponseWriter& w,
                       httputil::Request& r);

}  // namespace zorv::kv
