// The handlers of the message page, the history and the two live sockets.
// log: the process-wide logger on standard error.
#pragma once

#include "httputil/http.h"
#include "logging/logger.h"
#include "stream/message_service.h"

namespace zorv::stream {

void MessagesPageHandler(MessageService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                         httputil::Request& r);
void MessagesHistoryHandler(MessageService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                            httputil::Request& r);
void LiveTrafficHandler(MessageService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                        httputil::Request& r);
void LiveMessagesHandler(MessageService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                         httputil::Request& r);

}  // namespace zorv::stream
