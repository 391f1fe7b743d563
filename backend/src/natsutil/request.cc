#include "natsutil/request.h"

#include <algorithm>
#include <memory>

#include "natsutil/control_line.h"
#include "natsutil/snappy_stream.h"

namespace zorv::natsutil {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFirstReplyWait = std::chrono::milliseconds(1200);
constexpr auto kNextReplyWait = std::chrono::milliseconds(600);
// How long a request with one reply waits before it looks whether its
// connection dropped: nats.c wakes no subscription wait when it does.
constexpr auto kConnectionCheckSlice = std::chrono::milliseconds(250);

std::string FirstHeader(natsMsg* msg, const char* name) {
  const char* value = nullptr;
  if (natsMsgHeader_Get(msg, name, &value) != NATS_OK || value == nullptr) return "";
  return value;
}

// What nats.c writes for the headers: "NATS/1.0\r\n", a "name: value\r\n"
// line each, and a blank line.
size_t HeaderBlockBytes(const std::map<std::string, std::string>& headers) {
  size_t bytes = 12;
  for (const auto& [name, value] : headers) bytes += name.size() + value.size() + 4;
  return bytes;
}

// What a request sends, and how many replies its subscription takes.
struct OutgoingRequest {
  std::string_view subject;
  std::string_view payload;
  const std::map<std::string, std::string>& headers;
  int max_replies = 0;  // 0: any number
};

// Subscribes to a new inbox, then sends the request with that inbox as its
// reply subject: the interest is with the server before the request is.
// Nothing is sent while the client is not connected.
base::Result<SubscriptionPtr> SubscribeAndSend(const ConnectionPtr& conn, const OutgoingRequest& out) {
  if (base::Status up = conn->RequireConnected(); !up.ok()) return up.error();
  base::Result<std::string> made_inbox = conn->NewInbox();
  if (!made_inbox.ok()) return made_inbox.error();
  const std::string& inbox = *made_inbox;
  const bool with_headers = !out.headers.empty();
  const size_t header_bytes = with_headers ? HeaderBlockBytes(out.headers) : 0;
  const PublishLine line{out.subject, inbox.size(), with_headers, header_bytes, header_bytes + out.payload.size()};
  if (base::Status fits = CheckPublishLine(line); !fits.ok()) return fits.error();

  const std::string subject(out.subject);
  natsMsg* raw_msg = nullptr;
  if (natsStatus s = natsMsg_Create(&raw_msg, subject.c_str(), inbox.c_str(), out.payload.data(),
                                    static_cast<int>(out.payload.size()));
      s != NATS_OK) {
    return NatsError(s);
  }
  MsgPtr request(raw_msg);
  for (const auto& [name, value] : out.headers) {
    if (natsStatus s = natsMsgHeader_Set(request.get(), name.c_str(), value.c_str()); s != NATS_OK) {
      return NatsError(s);
    }
  }

  natsSubscription* raw_sub = nullptr;
  if (natsStatus s = natsConnection_SubscribeSync(&raw_sub, conn->raw(), inbox.c_str()); s != NATS_OK) {
    return NatsError(s);
  }
  SubscriptionPtr sub(raw_sub);
  if (out.max_replies > 0) natsSubscription_AutoUnsubscribe(sub.get(), out.max_replies);
  if (natsStatus s = natsConnection_PublishMsg(conn->raw(), request.get()); s != NATS_OK) return PublishError(s);
  return sub;
}

// How often nats.c has reconnected this connection.
uint64_t Reconnects(natsConnection* nc) {
  natsStatistics* stats = nullptr;
  if (natsStatistics_Create(&stats) != NATS_OK) return 0;
  uint64_t reconnects = 0;
  if (natsConnection_GetStats(nc, stats) == NATS_OK) {
    natsStatistics_GetCounts(stats, nullptr, nullptr, nullptr, nullptr, &reconnects);
  }
  natsStatistics_Destroy(stats);
  return reconnects;
}

// The status a request that has not had its reply fails with once its
// connection dropped since reconnects_before was taken; NATS_OK while it
// did not. A reconnected client has a new server, which never had the
// request's inbox when the request went out.
natsStatus DropSince(natsConnection* nc, uint64_t reconnects_before) {
  const natsConnStatus status = natsConnection_Status(nc);
  if (status == NATS_CONN_STATUS_CLOSED) return NATS_CONNECTION_CLOSED;
  if (status != NATS_CONN_STATUS_CONNECTED || Reconnects(nc) != reconnects_before) {
    return NATS_CONNECTION_DISCONNECTED;
  }
  return NATS_OK;
}

}  // namespace

base::Error NoRespondersError(const std::string& subject) {
  if (subject.rfind("$SYS", 0) == 0) return base::Error(kSysRequestFailed, base::ErrorKind::kNoResponders);
  return base::Error(kNoRespondersText, base::ErrorKind::kNoResponders);
}

natsStatus NextMsgBefore(natsMsg** msg, natsSubscription* sub, Clock::time_point deadline, const NextMsgWait& wait) {
  while (true) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return NATS_TIMEOUT;
    if (natsStatus s = wait(msg, sub, left.count()); s != NATS_TIMEOUT) return s;
  }
}

base::Result<MsgPtr> Request(const ConnectionPtr& conn, const std::string& subject, std::string_view payload,
                             std::chrono::milliseconds timeout, const std::map<std::string, std::string>& headers,
                             const NextMsgWait& wait) {
  if (!conn) return base::Error("no connection");
  const auto deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds(0));
  const uint64_t reconnects_before = Reconnects(conn->raw());
  auto sub = SubscribeAndSend(conn, {subject, payload, headers, 1});
  if (!sub.ok()) return sub.error();

  while (true) {
    const auto slice_end = std::min(deadline, Clock::now() + kConnectionCheckSlice);
    natsMsg* raw_reply = nullptr;
    natsStatus s = NextMsgBefore(&raw_reply, sub->get(), slice_end, wait);
    if (s == NATS_TIMEOUT) {
      if (Clock::now() >= deadline) return NatsError(NATS_TIMEOUT);
      if (natsStatus dropped = DropSince(conn->raw(), reconnects_before); dropped != NATS_OK) {
        return NatsError(dropped);
      }
      continue;
    }
    // nats.c hands the server's 503 status reply over as this status.
    if (s == NATS_NO_RESPONDERS) return base::Error(kNoRespondersText, base::ErrorKind::kNoResponders);
    if (s != NATS_OK) return NatsError(s);
    MsgPtr reply(raw_reply);
    if (FirstHeader(reply.get(), "Status") == "503") {
      return base::Error(kNoRespondersText, base::ErrorKind::kNoResponders);
    }
    return reply;
  }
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

  std::map<std::string, std::string> headers;
  if (subject != "$SYS.REQ.SERVER.PING") headers["Accept-Encoding"] = "snappy";
  auto sub = SubscribeAndSend(conn, {subject, payload, headers, std::max(wait_for, 0)});
  if (!sub.ok()) return sub.error();

  int count = 0;
  while (true) {
    const auto end = quiet_deadline ? std::min(deadline, *quiet_deadline) : deadline;
    natsMsg* next = nullptr;
    natsStatus s = NextMsgBefore(&next, sub->get(), end);
    if (s == NATS_TIMEOUT || s == NATS_MAX_DELIVERED_MSGS) return base::Ok();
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
