#pragma once

#include "httputil/http.h"
#include "logging/logger.h"
#include "stream/stream_settings_service.h"

namespace zorv::stream {

// GET and PUT /streams/{name}/settings. log: the process-wide logger on
// standard error.
void GetSettings(const StreamSettingsService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                 httputil::Request& r);
void UpdateSettings(const StreamSettingsService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                    httputil::Request& r);

}  // namespace zorv::stream
