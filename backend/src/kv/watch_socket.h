// The socket of a watch: its history first, then each recorded batch, every
// frame an array of changes without their values, newest first.
#pragma once

#include "httputil/http.h"
#include "kv/service.h"
#include "websocketutil/accept.h"

namespace zorv::kv {

void ServeWatchUpdates(KVService& service, const websocketutil::SocketSetup& sockets, httputil::ResponseWriter& w,
                       httputil::Request& r);

}  // namespace zorv::kv
