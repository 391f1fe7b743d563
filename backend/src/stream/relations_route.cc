/*
 * Registers the GET route for a stream's relations, with a handler that turns the request
 * parameters into a StreamRelations::Get call and sends the graph or logs and sends the error.
 */
#include "stream/relations_route.h"

#include "httputil/respond.h"
#include "stream/relations.h"

namespace zorv::stream {

void AddRelationsRoute(feature::Routes& routes, const std::shared_ptr<StreamService>& streams,
                       const logging::Logger& default_log) {
  // StreamRelations keeps a plain reference to the service, so the handler captures the streams
  // pointer as well; without it the service could be destroyed while the route still exists.
  auto relations = std::make_shared<StreamRelations>(*streams, streams->log());
  routes.Add({"GET", "/api/connections/{connectionID}/streams/{name}/relations",
              [relations, streams, default_log](httputil::ResponseWriter& w, httputil::Request& r) {
                const std::string connection_id = r.PathParam("connectionID");
                const std::string name = r.PathParam("name");
                // An unusable maxDepth falls back to the default, so it never causes an error
                // answer.
                const int depth = RelationsDepth(r.QueryValue("maxDepth"));
                auto graph = relations->Get(connection_id, name, depth, r.Query("disableCache") == "true");
                if (!graph.ok()) {
                  default_log.Error("failed to get stream relations", {{"connectionID", connection_id},
                                                                       {"streamName", name},
                                                                       {"maxDepth", depth},
                                                                       logging::Err(graph.error())});
                  return httputil::SendTechnicalError(w, graph.error());
                }
                httputil::SendJSON(w, *graph);
              }});
}

}  // namespace zorv::stream
