// The handlers of the run routes: starting a saved or an unsaved manifest,
// and the run-statistics socket (run_stats_socket.h).
#pragma once

#include "httputil/http.h"
#include "testingclient/run_services.h"

namespace zorv::testingclient {

// PUT .../collections/{collectionID}/run_unsaved_manifest: 201 {"runId"}.
void RunUnsavedManifest(RunServices& s, httputil::ResponseWriter& w, httputil::Request& r);
// PUT .../collections/{collectionID}/run_saved_manifest: 200 the run ID.
void RunSavedManifest(RunServices& s, httputil::ResponseWriter& w, httputil::Request& r);
// GET /api/testing_client/runs/{runID}/stats: the run-statistics socket.
void RunStats(RunServices& s, httputil::ResponseWriter& w, httputil::Request& r);

}  // namespace zorv::testingclient
