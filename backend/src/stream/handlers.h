// The stream routes' handlers. Each reads its path and query values, calls
// the service and answers: 500 with the technical-error body on a failure,
// 400 in plain text for a body that cannot be read. log: the process-wide
// logger on standard error.
#pragma once

#include "httputil/http.h"
#include "logging/logger.h"
#include "stream/service.h"

namespace zorv::stream {

void GetStreamsHandler(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r);
void GetStreamNamesHandler(StreamService& s, const logging::Logger& log,
                           httputil::ResponseWriter& w, httputil::Request& r);
void GetStreamStatsHandler(StreamService& s, const logging::Logger& log,
                           httputil::ResponseWriter& w, httputil::Request& r);
void CreateStreamHandler(StreamService& s, const logging::Logger& log,
                         httputil::ResponseWriter& w, httputil::Request& r);
void PreviewStreamConfigHandler(const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r);
void PreviewStreamTerraformConfigHandler(StreamService& s, const logging::Logger& log,
                                         httputil::ResponseWriter& w, httputil::Request& r);
void CreateStreamFromConfigHandler(StreamService& s, const logging::Logger& log,
                                   httputil::ResponseWriter& w, httputil::Request& r);
void GetStreamHandler(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r);
void GetStreamConfigHandler(StreamService& s, const logging::Logger& log,
                            httputil::ResponseWriter& w, httputil::Request& r);
void GetStreamRawConfigHandler(StreamService& s, const logging::Logger& log,
                               httputil::ResponseWriter& w, httputil::Request& r);
void GetStreamFormConfigHandler(StreamService& s, const logging::Logger& log,
                                httputil::ResponseWriter& w, httputil::Request& r);
void UpdateStreamHandler(StreamService& s, const logging::Logger& log,
                         httputil::ResponseWriter& w, httputil::Request& r);
void UpdateStreamDryRunHandler(StreamService& s, const logging::Logger& log,
                               httputil::ResponseWriter& w, httputil::Request& r);
void SealStreamHandler(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r);
void StepDownStreamLeaderHandler(StreamService& s, const logging::Logger& log,
                                 httputil::ResponseWriter& w, httputil::Request& r);
void PurgeStreamHandler(StreamService& s, const logging::Logger& log,
                        httputil::ResponseWriter& w, httputil::Request& r);
void DeleteStreamHandler(StreamService& s, const logging::Logger& log,
                         httputil::ResponseWriter& w, httputil::Request& r);

}  // namespace zorv::stream
