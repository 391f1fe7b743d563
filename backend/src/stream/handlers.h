// The stream routes' handlers. Each reads its path and query values, calls
// the service and answers: 500 with the technical-error body on a failure,
// 400 in plain text for a body that cannot be read.
#pragma once

#include "httputil/http.h"
#include "stream/service.h"

namespace zorv::stream {

void GetStreamsHandler(StreamService& s, httputil::ResponseWriter& w, httputil::Request& r);
void GetStreamNamesHandler(StreamService& s, httputil::ResponseWriter& w, httputil::Request& r);
void GetStreamStatsHandler(StreamService& s, httputil::ResponseWriter& w, httputil::Request& r);
void CreateStreamHandler(StreamService& s, httputil::ResponseWriter& w, httputil::Request& r);
void PreviewStreamConfigHandler(httputil::ResponseWriter& w, httputil::Request& r);
void PreviewStreamTerraformConfigHandler(StreamService& s, httputil::ResponseWriter& w, httputil::Request& r);
void CreateStreamFromConfigHandler(StreamService& s, httputil::ResponseWriter& w, httputil::Request& r);
void GetStreamHandler(StreamService& s, httputil::ResponseWriter& w, httputil::Request& r);
void GetStreamConfigHandler(StreamService& s, httputil::ResponseWriter& w, httputil::Request& r);
void GetStreamRawConfigHandler(StreamService& s, httputil::ResponseWriter& w, httputil::Request& r);
void GetStreamFormConfigHandler(StreamService& s, httputil::ResponseWriter& w, httputil::Request& r);
void UpdateStreamHandler(StreamService& s, httputil::ResponseWriter& w, httputil::Request& r);
void UpdateStreamDryRunHandler(StreamService& s, httputil::ResponseWriter& w, httputil::Request& r);
void SealStreamHandler(StreamService& s, httputil::ResponseWriter& w, httputil::Request& r);
void StepDownStreamLeaderHandler(StreamService& s, httputil::ResponseWriter& w, httputil::Request& r);
void PurgeStreamHandler(StreamService& s, httputil::ResponseWriter& w, httputil::Request& r);
void DeleteStreamHandler(StreamService& s, httputil::ResponseWriter& w, httputil::Request& r);

}  // namespace zorv::stream
