// The request/response sockets that pause or resume many consumers of a
// stream and remove peers from its replica group.
#pragma once

#include "httputil/http.h"
#include "logging/logger.h"
#include "stream/bulk_consumers.h"
#include "stream/peer_removal.h"
#include "websocketutil/accept.h"

namespace zorv::stream {

void BulkPauseConsumers(BulkConsumers& bulk, const logging::Logger& log, const websocketutil::SocketSetup& sockets,
                        httputil::ResponseWriter& w, httputil::Request& r);
void BulkResumeConsumers(BulkConsumers& bulk, const logging::Logger& log, const websocketutil::SocketSetup& sockets,
                         httputil::ResponseWriter& w, httputil::Request& r);
void RemovePeers(PeerRemoval& peers, const logging::Logger& log, const websocketutil::SocketSetup& sockets,
                 httputil::ResponseWriter& w, httputil::Request& r);

}  // namespace zorv::stream
