/*
 * Runs one bulk deletion per socket. The handler accepts the socket, reads a single request,
 * decodes it and hands the items to the service, whose callbacks write the total and the results
 * as frames. The closing code then tells the client how the run ended.
 */
#include "bulkdelete/routes.h"

#include "bulkdelete/dto.h"
#include "httputil/respond.h"
#include "stream/request_socket.h"

namespace zorv::bulkdelete {
namespace {

using websocketutil::kCloseInternalError;

void BulkDelete(BulkDeleteService& service, const logging::Logger& log, const websocketutil::SocketSetup& sockets,
                httputil::ResponseWriter& w, httputil::Request& r) {
  const std::string connection_id = r.PathParam("connectionID");
  // Checked before the socket is accepted, while a plain HTTP error can still be the answer.
  if (connection_id.empty()) {
    return httputil::SendPlainError(w, "Connection ID is required", base::ErrorKind::kInvalidArgument);
  }
  auto socket = stream::RequestSocket::Accept(w, r, sockets, log, "Failed to accept websocket connection",
                                              kCloseInternalError, "internal error");
  if (!socket) return;
  auto message = socket->ReadRequest();
  if (!message.ok()) return log.Error("Failed to read websocket message", {logging::Err(message.error())});
  auto items = DecodeBulkDeleteRequest(*message);
  if (!items.ok()) return log.Error("Failed to unmarshal bulk delete request", {logging::Err(items.error())});
  log.Info("Processing bulk delete request", {{"connectionID", connection_id}, {"itemCount", items->size()}});
  // Pings start once the request is decoded; if they can't be started, the handler ends before
  // anything is deleted.
  if (!socket->StartPingLoop()) return;
  // The callbacks capture the local socket by reference, so they must not be called after
  // DeleteItems returns.
  base::Status done = service.DeleteItems(
      socket->ctx(), connection_id, *items,
      [&](size_t total) { socket->WriteFrame({{"type", "info"}, {"totalItems", total}}, "Failed to send info message"); },
      [&](const BulkDeleteResult& result) {
        socket->WriteFrame(BulkDeleteResultFrame(result), "Failed to send result message");
      });
  // Frames already sent stand even when the run fails; the error text travels as the close reason.
  if (!done.ok()) return socket->Close(kCloseInternalError, done.error().message());
  socket->Close(websocketutil::kCloseNormal, "operation completed");
}

}  // namespace

void AddRoutes(feature::Routes& routes, std::shared_ptr<BulkDeleteService> service, const logging::Logger& log,
               const websocketutil::SocketSetup& sockets) {
  routes.Add({
      {"GET", "/api/connections/{connectionID}/bulk-delete", feature::Bind(BulkDelete, service, log, sockets)},
  });
}

}  // namespace zorv::bulkdelete
