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

void MessagesPageHandler(MessageService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                         httputil::Request& r);
void MessagesHistoryHandler(MessageService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                            httputil::Request& r);
void LiveTrafficHandler(MessageService& service, const logging::Logger& log, const websocketutil::SocketSetup& sockets,
                        httputil::ResponseWriter& w, httputil::Request& r);
void LiveMessagesHandler(MessageService& service, const logging::Logger& log, const websocketutil::SocketSetup& sockets,
                         httputil::ResponseWriter& w, httputil::Request& r);

}  // namespace zorv::stream
