#include "natsutil/request.h"

#include <algorithm>
#include <memory>

#include "natsutil/control_line.h"
#include "natsutil/owners.h"
#include "natsutil/snappy_stream.h"

namespace zorv::natsutil {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFirstReplyWait = std::chrono::milliseconds(1200);
constexpr auto kNextReplyWait = std::chrono::milliseconds(600);
// At least the header block of a request ("NATS/1.0", Accept-Encoding).
constexpr size_t kMaxHeaderBytes = 64;

std::string FirstHeader(natsMsg* msg, const char* name) {
  const char* value = nullptr;
  if (natsMsgHeader_Get(msg, name, &value) != NATS_OK || value == nullptr) return "";
  return value;
}

}  // namespace

base::Error NoRespondersError(const std::string& subject) {
  if (subject.rfind("$SYS", 0) == 0) return base::Error(kSysRequestFailed, base::ErrorKind::kNoResponders);
  return base::Error(kNoRespondersText, base::ErrorKind::kNoResponders);
}

base::Status DoReqAsync(const std::optional<nlohmann::ordered_json>& body, const std::string& subject,
                        int wait_for, std::chrono::nanoseconds max_wait, const ConnectionPtr& conn,
                        const ReplyCallback& callback) {
  std::string payload = "{}";
  if (body) {
    try {
      payload = body->dump(2);
    } catch (const std::exception& e) {
      return base::Error(e.what());
    }
  }
  if (!conn) return base::Error("no connection");

  const auto start = Clock::now();
  const auto deadline = start + std::max<std::chrono::nanoseconds>(max_wait, std::chrono::nanoseconds(0));
  std::optional<Clock::time_point> quiet_deadline;
  if (wait_for == 0) quiet_deadline = start + kFirstReplyWait;

  base::Result<std::string> made_inbox = conn->NewInbox();
  if (!made_inbox.ok()) return made_inbox.error();
  const std::string& inbox = *made_inbox;
  const bool snappy = subject != "$SYS.REQ.SERVER.PING";
  const PublishLine line{subject, inbox.size(), snappy, kMaxHeaderBytes, kMaxHeaderBytes + payload.size()};
  if (base::Status fits = CheckPublishLine(line); !fits.ok()) return fits;
  natsSubscription* raw_sub = nullptr;
  if (natsStatus s = natsConnection_SubscribeSync(&raw_sub, conn->raw(), inbox.c_str()); s != NATS_OK) {
    return NatsError(s);
  }
  SubscriptionPtr sub(raw_sub);
  if (wait_for > 0) natsSubscription_AutoUnsubscribe(sub.get(), wait_for);

  natsMsg* raw_msg = nullptr;
  if (natsStatus s = natsMsg_Create(&raw_msg, subject.c_str(), inbox.c_str(), payload.data(),
                                    static_cast<int>(payload.size()));
      s != NATS_OK) {
    return NatsError(s);
  }
  MsgPtr request(raw_msg);
  if (snappy) {
    if (natsStatus s = natsMsgHeader_Set(request.get(), "Accept-Encoding", "snappy"); s != NATS_OK) {
      return NatsError(s);
    }
  }
  if (base::Status up = conn->RequireConnected(); !up.ok()) return up;
  if (natsStatus s = natsConnection_PublishMsg(conn->raw(), request.get()); s != NATS_OK) {
    return NatsError(s);
  }

  int count = 0;
  while (true) {
    auto end = quiet_deadline ? std::min(deadline, *quiet_deadline) : deadline;
    auto now = Clock::now();
    if (now >= end) return base::Ok();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
    natsMsg* next = nullptr;
    natsStatus s = natsSubscription_NextMsg(&next, sub.get(), std::max<int64_t>(1, left));
    if (s == NATS_TIMEOUT) continue;
    if (s == NATS_MAX_DELIVERED_MSGS) return base::Ok();
    // nats.c hands the server's 503 status reply over as this status.
    if (s == NATS_NO_RESPONDERS) return NoRespondersError(subject);
    if (s != NATS_OK) return NatsError(s);
    MsgPtr reply(next);

    std::string data(natsMsg_GetData(reply.get()) ? natsMsg_GetData(reply.get()) : "",
                     static_cast<size_t>(natsMsg_GetDataLength(reply.get())));
    if (FirstHeader(reply.get(), "Content-Encoding") == "snappy") {
      auto decoded = DecodeSnappyStream(data);
      if (!decoded.ok()) return decoded.error();
      data = std::move(decoded.value());
    }
    if (quiet_deadline) quiet_deadline = Clock::now() + kNextReplyWait;
    if (FirstHeader(reply.get(), "Status") == "503") return NoRespondersError(subject);
    if (base::Status status = callback(data); !status.ok()) return status;
    ++count;
    if (wait_for > 0 && count >= wait_for) return base::Ok();
  }
}

}  // namespace zorv::natsutil
