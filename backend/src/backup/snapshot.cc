/*
 * Receives one stream snapshot through an inbox made for it. ReceiveSnapshot subscribes, sends the
 * request, keeps the answer as the header and then loops over the messages: each chunk goes to the
 * sink, is acknowledged and is then reported as progress. The loop ends with the empty message, an
 * ended ctx, a stall, or an error from the connection or the sink.
 */
#include "backup/snapshot.h"

#include <nats/nats.h>

#include <memory>

#include "natsutil/connection.h"
#include "natsutil/owners.h"

namespace zorv::backup {
namespace {

using Json = nlohmann::json;

// How often the receiver looks at ctx while no chunk arrives.
constexpr int64_t kPollMillis = 100;

using natsutil::MsgPtr;
using natsutil::SubscriptionPtr;

// A missing count, or one that is not an unsigned integer, gives 0.
uint64_t StateBytes(const Json& state) {
  auto bytes = state.find("bytes");
  return bytes != state.end() && bytes->is_number_unsigned() ? bytes->get<uint64_t>() : 0;
}

// The final message's status: none or 2xx is success.
base::Status EndStatus(natsMsg* msg) {
  const char* status = nullptr;
  if (natsMsgHeader_Get(msg, "Status", &status) != NATS_OK || status == nullptr || status[0] == '2') {
    return base::Ok();
  }
  const char* description = nullptr;
  std::string text = std::string("the server ended the snapshot with status ") + status;
  if (natsMsgHeader_Get(msg, "Description", &description) == NATS_OK && description != nullptr) {
    text += ": " + std::string(description);
  }
  return base::Error(text);
}

}  // namespace

base::Result<SnapshotHeader> ReceiveSnapshot(const base::ContextPtr& ctx, const connection::JetStreamManager& jsm,
                                             const std::string& stream, const SnapshotOptions& options,
                                             const ChunkSink& sink, const ProgressFn& progress) {
  natsConnection* nc = jsm.connection()->raw();
  auto inbox = jsm.connection()->NewInbox();
  if (!inbox.ok()) return inbox.error();
  natsSubscription* raw_sub = nullptr;
  // Subscribed before the request is sent, because chunks that arrive with nobody listening would
  // be lost.
  if (natsStatus s = natsConnection_SubscribeSync(&raw_sub, nc, inbox->c_str()); s != NATS_OK) {
    return base::Error::Wrap("cannot subscribe to the snapshot subject", natsutil::NatsError(s));
  }
  SubscriptionPtr sub(raw_sub, natsutil::SubscriptionDeleter{nc});
  // The server sends a window of chunks before it waits for acknowledgements.
  natsSubscription_SetPendingLimits(sub.get(), -1, -1);

  Json request = {{"deliver_subject", *inbox},
                  {"no_consumers", !options.include_consumers},
                  {"chunk_size", options.chunk_size},
                  {"jsck", false}};
  auto answer = jsm.Request("STREAM.SNAPSHOT." + stream, request);
  if (!answer.ok()) return answer.error();
  SnapshotHeader header{answer->value("config", Json::object()), answer->value("state", Json::object())};

  SnapshotProgress seen{StateBytes(header.state), 0, 0};
  auto last_chunk = std::chrono::steady_clock::now();
  while (true) {
    // Looked at before each wait, so while no chunk arrives an abort is noticed within about 100
    // ms.
    if (ctx->Done()) return base::Error("the snapshot was stopped: " + ctx->Err(), base::ErrorKind::kCancelled);
    natsMsg* raw_msg = nullptr;
    natsStatus s = natsSubscription_NextMsg(&raw_msg, sub.get(), kPollMillis);
    if (s == NATS_TIMEOUT) {
      // Only checked when a poll runs out: with a limit of 10000 ms, the failure comes about 10 to
      // 10.1 seconds after the last chunk.
      if (std::chrono::steady_clock::now() - last_chunk > options.stall_timeout) {
        return base::Error("no snapshot data arrived for " + std::to_string(options.stall_timeout.count()) + " ms",
                           base::ErrorKind::kTimeout);
      }
      continue;
    }
    if (s != NATS_OK) return base::Error::Wrap("cannot receive the snapshot", natsutil::NatsError(s));
    MsgPtr msg(raw_msg);
    last_chunk = std::chrono::steady_clock::now();
    const int size = natsMsg_GetDataLength(msg.get());
    if (size == 0) {
      if (base::Status ended = EndStatus(msg.get()); !ended.ok()) return ended.error();
      return header;
    }
    // The view points into msg and ends with it, so a sink that needs the bytes later must copy
    // them.
    if (base::Status kept = sink(std::string_view(natsMsg_GetData(msg.get()), static_cast<size_t>(size)));
        !kept.ok()) {
      return kept.error();
    }
    // Acknowledged only after the sink has taken the chunk, so a slow sink holds the server back
    // once its window is full.
    if (const char* reply = natsMsg_GetReply(msg.get()); reply != nullptr && reply[0] != '\0') {
      natsConnection_Publish(nc, reply, nullptr, 0);
    }
    seen.bytes_received += static_cast<uint64_t>(size);
    ++seen.chunks_received;
    progress(seen);
  }
}

}  // namespace zorv::backup
