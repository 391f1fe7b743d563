#include "bulkdelete/feature.h"

#include <memory>

#include "bulkdelete/bulk_delete.h"
#include "connection/active_connection_manager.h"
#include "httputil/respond.h"
#include "stream/request_socket.h"

namespace zorv::bulkdelete {
namespace {

using websocketutil::kCloseInternalError;

void BulkDeleteHandler(BulkDeleteService& service, const logging::Logger& log, httputil::ResponseWriter& w,
                       httputil::Request& r) {
  const std::string connection_id = r.PathParam("connectionID");
  if (connection_id.empty()) {
    return httputil::SendPlainError(w, "Connection ID is required", base::ErrorKind::kInvalidArgument);
  }
  auto socket = stream::RequestSocket::Accept(w, r, log, "Failed to accept websocket connection",
                                              kCloseInternalError, "internal error");
  if (!socket) return;
  auto message = socket->ReadRequest();
  if (!message.ok()) return log.Error("Failed to read websocket message", {logging::Err(message.error())});
  auto items = DecodeBulkDeleteRequest(*message);
  if (!items.ok()) return log.Error("Failed to unmarshal bulk delete request", {logging::Err(items.error())});
  log.Info("Processing bulk delete request", {{"connectionID", connection_id}, {"itemCount", items->size()}});
  socket->StartPingLoop();
  service.DeleteItems(
      socket->ctx(), connection_id, *items,
      [&](size_t total) { socket->WriteFrame({{"type", "info"}, {"totalItems", total}}, "Failed to send info message"); },
      [&](const BulkDeleteResult& result) {
        socket->WriteFrame(BulkDeleteResultFrame(result), "Failed to send result message");
      });
  socket->Close(websocketutil::kCloseNormal, "operation completed");
}

}  // namespace

base::Status Start(const feature::Services& services, feature::Routes& routes) {
  if (services.published == nullptr || !services.published->streams) {
    return base::Error("bulk deletion needs the stream service");
  }
  const logging::Logger log = services.log.With("component", "bulkdelete");
  auto object_stores = std::make_shared<objectstore::ObjectStoreService>(
      *services.connection_manager, nullptr, services.cache, log,
      services.root_ctx ? services.root_ctx : base::Context::Background());
  auto service = std::make_shared<BulkDeleteService>(services.published->streams, std::move(object_stores), log);
  routes.Add({"GET", "/api/connections/{connectionID}/bulk-delete",
              [service, log](httputil::ResponseWriter& w, httputil::Request& r) {
                BulkDeleteHandler(*service, log, w, r);
              }});
  return base::Ok();
}

}  // namespace zorv::bulkdelete
