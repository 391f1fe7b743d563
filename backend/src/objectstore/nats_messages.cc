/*
 * Wraps the nats.c calls for reading messages, subscribing in order and publishing with an
 * acknowledgement, and turns their outcomes into base errors. The error kinds matter to callers:
 * they tell a canceled wait from a timeout, and a message no stream took from one that may have
 * been stored. PublishAndWait sends a request and hands its reply to CheckPubAck, which reads it
 * through MsgData.
 */
#include "objectstore/nats_messages.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "connection/jsm.h"
#include "natsutil/request.h"
#include "objectstore/errors.h"

namespace zorv::objectstore {

std::string_view MsgData(const natsMsg* msg) {
  // The casts are there because the C getters take a non-const pointer. The returned view borrows
  // the message's memory and must not be used after the message is destroyed.
  const char* data = natsMsg_GetData(const_cast<natsMsg*>(msg));
  int size = natsMsg_GetDataLength(const_cast<natsMsg*>(msg));
  return data == nullptr ? std::string_view() : std::string_view(data, static_cast<size_t>(size));
}

base::Result<MsgPtr> SyncSubscription::Next(std::chrono::milliseconds timeout, const base::ContextPtr& context) const {
  using std::chrono::milliseconds;
  constexpr milliseconds kSlice{100};
  // The deadline is fixed once on the steady clock, so the slices share one timeout and changes of
  // the wall clock don't matter. A timeout of 250 ms is waited out in slices of about 100, 100 and
  // 50 ms.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (context && context->Done()) return CanceledError("waiting for a message", context);
    auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remainder is cut to whole milliseconds, so less than 1 ms counts as expired. A timeout
    // of zero fails without asking for a message.
    if (left.count() <= 0) return base::Error("timed out waiting for the server", base::ErrorKind::kTimeout);
    natsMsg* msg = nullptr;
    natsStatus s = natsSubscription_NextMsg(&msg, sub_.get(), std::min(left, kSlice).count());
    if (s == NATS_OK) return MsgPtr(msg);
    // A slice that ran out just leads to another round; any other status ends the wait.
    if (s != NATS_TIMEOUT) return natsutil::NatsError(s);
  }
}

base::Result<std::unique_ptr<SyncSubscription>> SubscribeOrdered(const natsutil::JetStreamContextPtr& js,
                                                                 const std::string& stream, const std::string& subject,
                                                                 jsDeliverPolicy policy) {
  if (!js) return base::Error("no JetStream context");
  jsSubOptions options;
  jsSubOptions_Init(&options);
  options.Stream = stream.c_str();
  options.Ordered = true;
  options.Config.DeliverPolicy = policy;
  if (base::Status up = js->RequireConnected(); !up.ok()) return up.error();
  natsSubscription* sub = nullptr;
  jsErrCode js_error = static_cast<jsErrCode>(0);
  if (natsStatus s = js_SubscribeSync(&sub, js->raw(), subject.c_str(), nullptr, &options, &js_error); s != NATS_OK) {
    return natsutil::NatsError(s);
  }
  // From here the SyncSubscription owns sub and releases it.
  return std::make_unique<SyncSubscription>(sub);
}

base::Error CanceledError(const std::string& what, const base::ContextPtr& context) {
  // A missing context or one without a reason is reported as "canceled".
  std::string reason = context ? context->Err() : std::string();
  return base::Error(what + ": " + (reason.empty() ? "canceled" : reason), base::ErrorKind::kCancelled);
}

base::Status CheckPubAck(const natsMsg* reply) {
  std::string_view data = MsgData(reply);
  if (data.empty()) return base::Error("no stream took the message", base::ErrorKind::kUnavailable);
  // With exceptions turned off, malformed text gives a discarded value, which the next check
  // catches.
  auto ack = nlohmann::json::parse(data, nullptr, false);
  if (ack.is_discarded() || !ack.is_object()) {
    return base::Error("invalid publish acknowledgement", base::ErrorKind::kBadReply);
  }
  // An object without an "error" object counts as success; the stream and sequence in it are not
  // looked at.
  if (auto error = ack.find("error"); error != ack.end() && error->is_object()) {
    return connection::ApiReplyError(*error, "publish refused");
  }
  return base::Ok();
}

base::Status PublishAndWait(const natsutil::ConnectionPtr& conn, const std::string& subject, std::string_view data,
                            const std::map<std::string, std::string>& headers, std::chrono::milliseconds timeout) {
  auto reply = natsutil::Request(conn, subject, data, timeout, headers);
  if (!reply.ok()) {
    // With no responders nobody received the message, so this is kept apart from failures after
    // which it may be stored.
    if (reply.error().kind() == base::ErrorKind::kNoResponders) {
      return base::Error("no stream took the message", base::ErrorKind::kUnavailable);
    }
    // The message went out: without its acknowledgement it may be stored.
    return natsutil::ChangeError(reply.error());
  }
  return CheckPubAck(reply->get());
}

}  // namespace zorv::objectstore
