// The handlers of the run routes that start a saved or an unsaved manifest;
// the run-statistics socket is in run_stats_socket.h.
#pragma once

#include "httputil/http.h"
#include "testingclient/run_services.h"

namespace zorv::testingclient {

// PUT .../collections/{collectionID}/run_unsaved_manifest: 201 {"runId"}.
void RunUnsavedManifest(RunServices& s, httputil::ResponseWriter& w, httputil::Request& r);
// PUT .../collections/{collectionID}/run_saved_manifest: 200 the run ID.
void RunSavedManifest(RunServices& s, httputil::ResponseWriter& w, httputil::Request& r);

}  // namespace zorv::testingclient
