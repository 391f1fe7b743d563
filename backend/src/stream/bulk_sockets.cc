/*
 * Serves three WebSocket exchanges that share one pattern: a single JSON request comes in, then an
 * info frame with the item count, a result frame per item and a closing reason go out. Pause and
 * resume run through ServeConsumerSocket, which takes the log texts, a request check and the
 * operation as parameters. RemovePeers walks a similar path by itself, with its own decoder and
 * frames. The work is done by BulkConsumers and PeerRemoval, which report back through callbacks
 * that write to the socket.
 */
#include "stream/bulk_sockets.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/rfc3339.h"
#include "httputil/respond.h"
#include "stream/bulk_consumers.h"
#include "stream/peer_removal.h"
#include "stream/request_socket.h"

namespace zorv::stream {
namespace {

using httputil::Request;
using httputil::ResponseWriter;
using Json = nlohmann::json;
using websocketutil::kCloseInternalError;
using websocketutil::kCloseNormal;

// Both consumer sockets decode into this. The resume socket reads only consumer_names from it, and
// pause_until stays raw text until the pause socket's check parses it.
struct ConsumerRequest {
  std::string pause_until;
  std::vector<std::string> consumer_names;
  bool skip_paused = false;
};

// Missing keys are empty; keys of the wrong type fail.
std::optional<ConsumerRequest> DecodeConsumerRequest(const std::string& text) {
  // With exceptions turned off, malformed text gives a discarded value instead of a throw, so bad
  // input ends as nullopt like a wrong type does.
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  ConsumerRequest request;
  if (auto it = j.find("pauseUntil"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    request.pause_until = it->get<std::string>();
  }
  // An absent key, null and [] all leave the list empty, which BulkConsumers takes as every
  // consumer of the stream. A request of {} therefore addresses all of them.
  if (auto it = j.find("consumerNames"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return std::nullopt;
    for (const Json& name : *it) {
      // One bad entry refuses the whole request: [\"a\", 1] gives nullopt, not a request for a
      // alone.
      if (!name.is_string()) return std::nullopt;
      request.consumer_names.push_back(name.get<std::string>());
    }
  }
  if (auto it = j.find("skipPaused"); it != j.end() && !it->is_null()) {
    if (!it->is_boolean()) return std::nullopt;
    request.skip_paused = it->get<bool>();
  }
  return request;
}

// The texts that tell the pause socket's records from the resume socket's.
struct ConsumerSocketTexts {
  const char* read_failure;
  const char* json_failure;
  const char* result_write_failure;
  const char* operation_failure;
};

// The initialisers go by position, so they must follow the field order of ConsumerSocketTexts.
constexpr ConsumerSocketTexts kPauseTexts = {
    "failed to read bulk pause request from websocket", "failed to unmarshal bulk pause request",
    "failed to write bulk pause result to websocket", "failed to process bulk pause consumers"};
constexpr ConsumerSocketTexts kResumeTexts = {
    "failed to read bulk resume request from websocket", "failed to unmarshal bulk resume request",
    "failed to write bulk resume result to websocket", "failed to process bulk resume consumers"};

using ConsumerOperation = std::function<base::Status(const base::ContextPtr&, const BulkConsumerTarget&,
                                                     const ConsumerRequest&, const ItemCountCallback&,
                                                     const ConsumerResultCallback&)>;

// Steps shared by the two consumer sockets. check: the request's own
// check after decoding (the pause time), answering a close reason on failure.
void ServeConsumerSocket(ResponseWriter& w, Request& r, const websocketutil::SocketSetup& sockets,
                         const logging::Logger& log, const ConsumerSocketTexts& texts,
                         const std::function<std::optional<std::string>(const ConsumerRequest&)>& check,
                         const ConsumerOperation& operation) {
  // A null socket ends the handler; every later step needs an accepted connection.
  auto socket = RequestSocket::Accept(w, r, sockets, log, "failed to accept websocket", kCloseInternalError, "");
  if (!socket) return;
  auto message = socket->ReadRequest();
  if (!message.ok()) {
    log.Error(texts.read_failure, {logging::Err(message.error())});
    return socket->Close(kCloseUnsupportedData, "invalid request");
  }
  std::optional<ConsumerRequest> request = DecodeConsumerRequest(*message);
  if (!request) {
    log.Error(texts.json_failure, {{"rawData", *message}});
    return socket->Close(kCloseUnsupportedData, "invalid JSON");
  }
  // The check comes before any consumer is looked up or changed, and its text goes to the client
  // as the closing reason.
  if (std::optional<std::string> refused = check(*request)) return socket->Close(kCloseUnsupportedData, *refused);
  if (!socket->StartPingLoop()) return;
  const BulkConsumerTarget target{r.PathParam("connectionID"), r.PathParam("name"), request->consumer_names};
  // The operation gets the socket's context, so a client that leaves stops further consumers from
  // being started. The callbacks refer to locals of this function and must not be kept beyond the
  // call.
  base::Status done = operation(
      socket->ctx(), target, *request,
      [&](size_t total) {
        socket->WriteFrame({{"type", "info"}, {"totalConsumers", total}}, "failed to write info message to websocket");
      },
      [&](const BulkConsumerOperationResult& result) {
        socket->WriteFrame(ConsumerResultFrame(result), texts.result_write_failure);
      });
  // This covers a failure of the operation as a whole, such as the consumer list not being
  // available. A consumer that could not be changed was already reported in its own frame, and the
  // socket then still closes normally with \"done\".
  if (!done.ok()) {
    log.Error(texts.operation_failure, {logging::Err(done.error())});
    return socket->Close(kCloseInternalError, done.error().message());
  }
  socket->Close(kCloseNormal, "done");
}

}  // namespace

void BulkPauseConsumers(BulkConsumers& bulk, const logging::Logger& log, const websocketutil::SocketSetup& sockets,
                        ResponseWriter& w, Request& r) {
  log.Info("WebSocket handler called", {{"method", r.method},
                                        {"url", r.target},
                                        {"connectionID", r.PathParam("connectionID")},
                                        {"streamName", r.PathParam("name")}});
  // Shared by the two lambdas below: check fills it and the operation reads it. That works because
  // ServeConsumerSocket calls the operation only after check has accepted the request.
  std::chrono::system_clock::time_point until;
  auto check = [&](const ConsumerRequest& request) -> std::optional<std::string> {
    auto parsed = base::ParseRfc3339(request.pause_until);
    if (!parsed.ok()) {
      log.Error("failed to parse pauseUntil time", {{"pauseUntil", request.pause_until}, logging::Err(parsed.error())});
      return "invalid pauseUntil format";
    }
    until = *parsed;
    return std::nullopt;
  };
  ServeConsumerSocket(w, r, sockets, log, kPauseTexts, check,
                      [&](const base::ContextPtr& ctx, const BulkConsumerTarget& target, const ConsumerRequest& request,
                          const ItemCountCallback& info, const ConsumerResultCallback& result) {
                        return bulk.Pause(ctx, target, until, request.skip_paused, info, result);
                      });
}

// A resume has nothing further to check, so its check accepts whatever was decoded. A pauseUntil
// or skipPaused of the wrong type still fails the request, because decoding is shared with the
// pause socket.
void BulkResumeConsumers(BulkConsumers& bulk, const logging::Logger& log, const websocketutil::SocketSetup& sockets,
                         ResponseWriter& w, Request& r) {
  ServeConsumerSocket(
      w, r, sockets, log, kResumeTexts, [](const ConsumerRequest&) { return std::nullopt; },
      [&](const base::ContextPtr& ctx, const BulkConsumerTarget& target, const ConsumerRequest&,
          const ItemCountCallback& info, const ConsumerResultCallback& result) {
        return bulk.Resume(ctx, target, info, result);
      });
}

void RemovePeers(PeerRemoval& peers, const logging::Logger& log, const websocketutil::SocketSetup& sockets,
                 ResponseWriter& w, Request& r) {
  const std::string connection_id = r.PathParam("connectionID");
  const std::string stream = r.PathParam("name");
  // The path parameters are checked before the upgrade, while a plain HTTP error can still be sent
  // as the answer.
  if (connection_id.empty()) {
    return httputil::SendPlainError(w, "Connection ID is required", base::ErrorKind::kInvalidArgument);
  }
  if (stream.empty()) return httputil::SendPlainError(w, "Stream name is required", base::ErrorKind::kInvalidArgument);
  auto socket =
      RequestSocket::Accept(w, r, sockets, log, "Failed to accept websocket connection", kCloseInternalError,
                            "internal error");
  if (!socket) return;
  auto message = socket->ReadRequest();
  // A failed read or decode ends this exchange with a log record, where the consumer sockets
  // answer with a closing reason.
  if (!message.ok()) return log.Error("Failed to read websocket message", {logging::Err(message.error())});
  auto items = DecodePeerRemoveRequest(*message);
  if (!items.ok()) return log.Error("Failed to unmarshal peer remove request", {logging::Err(items.error())});
  log.Info("Processing peer remove request",
           {{"connectionID", connection_id}, {"streamName", stream}, {"peerCount", items->size()}});
  if (!socket->StartPingLoop()) return;
  base::Status done = peers.RemovePeers(
      socket->ctx(), connection_id, stream, *items,
      [&](size_t total) { socket->WriteFrame({{"type", "info"}, {"totalPeers", total}}, "Failed to send info message"); },
      [&](const PeerRemoveResult& result) { socket->WriteFrame(PeerResultFrame(result), "Failed to send result message"); });
  // As with the consumer sockets, this is the outcome of the whole operation; what happened to a
  // single peer is told by its result frame.
  if (!done.ok()) return socket->Close(kCloseInternalError, done.error().message());
  socket->Close(kCloseNormal, "operation completed");
}

}  // namespace zorv::stream
