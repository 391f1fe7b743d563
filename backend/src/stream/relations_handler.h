#pragma once

#include "httputil/http.h"
#include "logging/logger.h"
#include "stream/relations.h"

namespace zorv::stream {

// GET /streams/{name}/relations. log: the process-wide logger on standard
// error.
void GetRelations(StreamRelations& relations, const logging::Logger& log, httputil::ResponseWriter& w,
                  httputil::Request& r);

}  // namespace zorv::stream
