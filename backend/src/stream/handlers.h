// The stream routes' handlers. Each reads its path and query values, calls
// the service and answers: 500 with the technical-error body on a failure,
// 400 in plain text for a body that cannot be read. log: the process-wide
// logger on standard error.
#pragma once

#include "httputil/http.h"
#include "logging/logger.h"
#include "stream/service.h"

namespace zorv::stream {

// Handlers return nothing: the outcome goes out through w, with failures noted in log, so a caller
// cannot branch on it. The references are used during the call and must stay valid until it
// returns.
void GetStreams(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r);
void GetStreamNames(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r);
void GetStreamStats(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r);
void CreateStream(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r);
// Takes no StreamService, unlike its neighbours, so a route binding for it has to leave that
// argument out.
void PreviewStreamConfig(const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r);
// Needs the service, unlike PreviewStreamConfig, so the two previews cannot share one handler
// signature.
void PreviewStreamTerraformConfig(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w,
                                  httputil::Request& r);
// Has the same signature as CreateStream, so the compiler will not notice if the two are swapped
// in a route table.
void CreateStreamFromConfig(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w,
                            httputil::Request& r);
void GetStream(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r);
void GetStreamConfig(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r);
void GetStreamRawConfig(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w,
                        httputil::Request& r);
void GetStreamFormConfig(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w,
                         httputil::Request& r);
void UpdateStream(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r);
// Shares its signature with UpdateStream; a route bound to the wrong one of the two still
// compiles, so check the name when changing routes.
void UpdateStreamDryRun(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w,
                        httputil::Request& r);
void SealStream(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r);
void StepDownStreamLeader(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w,
                          httputil::Request& r);
void PurgeStream(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r);
void DeleteStream(StreamService& s, const logging::Logger& log, httputil::ResponseWriter& w, httputil::Request& r);

}  // namespace zorv::stream
