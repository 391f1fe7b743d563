// The live traffic and live messages sockets.
#include "base/ascii.h"
#include "base/numbers.h"
#include "httputil/respond.h"
#include "stream/dto.h"
#include "stream/message_handlers.h"
#include "websocketutil/accept.h"
#include "websocketutil/ping_loop.h"
#include "websocketutil/write_json.h"

namespace zorv::stream {
namespace {

using httputil::Request;
using httputil::ResponseWriter;
using OrderedJson = nlohmann::ordered_json;
using websocketutil::kCloseInternalError;
using websocketutil::kCloseNormal;

constexpr auto kTrafficWriteTimeout = std::chrono::seconds(1);
constexpr auto kMessagesWriteTimeout = std::chrono::seconds(3);
// Serves as both the ring's capacity and the batch size of each pull, and so also bounds the
// messages in one update.
constexpr size_t kLiveRingSize = 500;

// state and error are left out when absent, not sent as null or empty: a failed first read gives
// zero rates and an error without a state.
OrderedJson TrafficSampleToDTO(const TrafficSample& sample) {
  OrderedJson dto;
  if (sample.state) dto["state"] = StreamStateToDTO(*sample.state);
  dto["msgs_per_second"] = sample.msgs_per_second;
  dto["bytes_per_second"] = sample.bytes_per_second;
  if (!sample.error.empty()) dto["error"] = sample.error;
  return dto;
}

OrderedJson LiveMessagesUpdateToDTO(const LiveMessagesUpdate& update) {
  return OrderedJson{{"update_mode", update.update_mode}, {"messages", MessagesToDTO(update.messages)}};
}

// On none the 400 has already been written, so the caller must return without answering again.
// Test the optional and not the number: 0 is a valid value.
std::optional<int64_t> RequiredNumber(ResponseWriter& w, const logging::Logger& log, const Request& r,
                                      const std::string& key) {
  std::optional<int64_t> value = base::ParseInt64(r.Query(key));
  if (!value) {
    log.Error("failed to parse " + key);
    httputil::SendValidationError(w, base::Error("failed to parse " + key + " query param: " +
                                                 base::Quote(r.Query(key)) + " is not a number"));
  }
  return value;
}

}  // namespace

// Runs for the whole life of the socket and returns once it is closed. ping is declared before
// feed, so on every return the feed is destroyed, and its thread joined, while the ping loop still
// exists.
void LiveTraffic(MessageService& service, const logging::Logger& log, const websocketutil::SocketSetup& sockets,
                 ResponseWriter& w, Request& r) {
  auto accepted = websocketutil::Accept(w, r, sockets);
  // Without a socket there is no close frame to carry a reason, so the failure goes to the log.
  if (!accepted.ok()) return log.Error("failed to accept websocket", {logging::Err(accepted.error())});
  std::shared_ptr<websocketutil::WebSocket> socket = *accepted;
  // Not tied to the request: ends when the peer leaves or stops answering,
  // or at shutdown.
  auto ping = websocketutil::StartPingLoop(sockets, sockets.root_ctx, socket, log);
  if (!ping) return;
  // The ping loop's context drives the feed, so a peer that stops answering ends the sampling as
  // well as the writes.
  auto feed = service.LiveTraffic(ping->done(), r.PathParam("connectionID"), r.PathParam("name"));
  if (!feed.ok()) {
    log.Error("failed to get stream live traffic", {logging::Err(feed.error())});
    // The socket is already open here, so the error travels as a close reason and not as an HTTP
    // status.
    return socket->Close(kCloseInternalError, feed.error().message());
  }
  // A feed that failed ends after a sample with its error: the close says
  // it too.
  std::string failure;
  // Next() blocks until a sample is ready; none means that the feed has ended.
  while (std::optional<TrafficSample> sample = (*feed)->Next()) {
    if (base::Status written =
            websocketutil::WriteJSONTimeout(ping->done(), *socket, kTrafficWriteTimeout, TrafficSampleToDTO(*sample));
        !written.ok()) {
      log.Warn("failed to write json", {logging::Err(written.error())});
      return socket->Close(kCloseInternalError, written.error().message());
    }
    // Overwritten by each sample, so the close carries the last one's error: empty after an
    // ordinary sample, the message after a failed read.
    failure = sample->error;
  }
  socket->Close(kCloseInternalError, failure);
}

// The query values are checked before the upgrade, while a plain 400 can still be sent; later
// failures can be told only through the close frame. As in LiveTraffic, feed is destroyed before
// ping.
void LiveMessages(MessageService& service, const logging::Logger& log, const websocketutil::SocketSetup& sockets,
                  ResponseWriter& w, Request& r) {
  std::optional<int64_t> fetched = RequiredNumber(w, log, r, "fetchedMessages");
  if (!fetched) return;
  std::optional<int64_t> latest = RequiredNumber(w, log, r, "latestSeq");
  if (!latest) return;
  auto subject = r.NameQuery("subject");
  if (!subject.ok()) return httputil::SendValidationError(w, subject.error());
  auto accepted = websocketutil::Accept(w, r, sockets);
  if (!accepted.ok()) return log.Error("failed to accept websocket", {logging::Err(accepted.error())});
  std::shared_ptr<websocketutil::WebSocket> socket = *accepted;
  auto ping = websocketutil::StartPingLoop(sockets, sockets.root_ctx, socket, log);
  if (!ping) return;
  // latestSeq passes through unchecked for sign: LiveConsumerConfig treats 0 and negative numbers
  // as a start from the first message.
  LiveMessagesRequest request{*subject, *latest, kLiveRingSize};
  auto feed = service.LiveMessages(ping->done(), r.PathParam("connectionID"), r.PathParam("name"), request);
  if (!feed.ok()) {
    log.Error("failed to get stream live messages", {logging::Err(feed.error())});
    return socket->Close(kCloseInternalError, feed.error().message());
  }
  // A slow peer delays the next call to Next(), and messages that leave the ring meanwhile are
  // skipped, so the view catches up with the newest ones.
  while (std::optional<LiveMessagesUpdate> update = (*feed)->Next()) {
    if (base::Status written = websocketutil::WriteJSONTimeout(ping->done(), *socket, kMessagesWriteTimeout,
                                                               LiveMessagesUpdateToDTO(*update));
        !written.ok()) {
      log.Error("failed to write json", {logging::Err(written.error())});
      // Returning destroys the feed, which stops both its threads and deletes the consumer.
      return socket->Close(kCloseInternalError, "");
    }
  }
  // A feed that failed says why in the close reason; the code stays the
  // normal one, as for a feed that was stopped.
  base::Status ended = (*feed)->Outcome();
  // Outcome() is read only after Next() has returned none, when the fetcher has already stored any
  // failure.
  socket->Close(kCloseNormal, ended.ok() ? "" : ended.error().message());
}

}  // namespace zorv::stream
