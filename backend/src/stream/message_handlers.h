// The handlers of the message routes under /streams/{name}: lookups,
// deletion, subject counts, the message page, the history and the two live
// sockets. log: the process-wide logger on standard error.
#pragma once

#include "httputil/http.h"
#include "logging/logger.h"
#include "stream/message_service.h"
#include "websocketutil/accept.h"

namespace zorv::stream {

void MessagesBySubjects(MessageService& service, httputil::ResponseWriter& w, httputil::Request& r);
void MessagesBySequences(MessageService& service, httputil::ResponseWriter& w, httputil::Request& r);
void DeleteMessages(MessageService& service, httputil::ResponseWriter& w, httputil::Request& r);
void CountsBySubject(MessageService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                     httputil::Request& r);

void MessagesPage(MessageService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                  httputil::Request& r);
void MessagesHistory(MessageService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                     httputil::Request& r);
void LiveTraffic(MessageService& service, const logging::Logger& log, const websocketutil::SocketSetup& sockets,
                 httputil::ResponseWriter& w, httputil::Request& r);
void LiveMessages(MessageService& service, const logging::Logger& log, const websocketutil::SocketSetup& sockets,
                  httputil::ResponseWriter& w, httputil::Request& r);

}  // namespace zorv::stream
