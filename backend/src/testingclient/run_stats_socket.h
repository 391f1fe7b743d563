// The run-statistics WebSocket: frames of RunDTO, the run's stored state
// first, then each written state the hub hands over.
#pragma once

#include "httputil/http.h"
#include "testingclient/run_services.h"

namespace zorv::testingclient {

// Close code and reason for a run the storage does not know.
inline constexpr int kCloseRunNotFound = 4404;

// GET /api/testing_client/runs/{runID}/stats.
void RunStats(RunServices& s, httputil::ResponseWriter& w, httputil::Request& r);

}  // namespace zorv::testingclient
