/*
 * Answers a request for the relations graph: it reads the path and query parameters, calls
 * StreamRelations::Get, and sends either the graph or a logged technical error.
 */
#include "stream/relations_handler.h"

#include "httputil/respond.h"

namespace zorv::stream {

void GetRelations(StreamRelations& relations, const logging::Logger& log, httputil::ResponseWriter& w,
                  httputil::Request& r) {
  const std::string connection_id = r.PathParam("connectionID");
  const std::string name = r.PathParam("name");
  const int depth = RelationsDepth(r.QueryValue("maxDepth"));
  // Just the exact text "true" bypasses the cache; "1" or "TRUE" does not.
  auto graph = relations.Get(connection_id, name, depth, r.Query("disableCache") == "true");
  if (!graph.ok()) {
    log.Error("failed to get stream relations", {{"connectionID", connection_id},
                                                 {"streamName", name},
                                                 {"maxDepth", depth},
                                                 logging::Err(graph.error())});
    return httputil::SendTechnicalError(w, graph.error());
  }
  httputil::SendJSON(w, *graph);
}

}  // namespace zorv::stream
