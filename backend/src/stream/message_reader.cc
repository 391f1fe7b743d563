/*
 * Fetches stored messages through the JetStream message-get API, singly or as a batch. Single
 * reads go through Get, which turns the server's "no message found" error into an empty optional
 * unless the caller wants it as an error. BySequences talks to the connection itself: it
 * subscribes to a wildcard inbox, publishes one request per sequence with the index as last reply
 * token, and puts the answers back in order by that token. Both paths end in MessageOf, which
 * leaves the decoding to DecodeStoredMessage.
 */
#include "stream/message_reader.h"

#include <nats/nats.h>

#include <chrono>
#include <memory>

#include "natsutil/connection.h"
#include "natsutil/control_line.h"
#include "natsutil/owners.h"
#include "natsutil/request.h"

namespace zorv::stream {

// A negative, fractional or text value also gives 0, so callers cannot tell an unreadable number
// from a real zero.
uint64_t StreamStateNumber(const nlohmann::json& info, const char* key) {
  auto state = info.find("state");
  if (state == info.end() || !state->is_object()) return 0;
  auto value = state->find(key);
  return value != state->end() && value->is_number_unsigned() ? value->get<uint64_t>() : 0;
}

namespace {

// The stored message of a message-get answer.
base::Result<std::optional<StreamMessage>> MessageOf(const nlohmann::json& answer) {
  auto message = answer.find("message");
  if (message == answer.end()) return base::Error("message get answer without a message");
  auto decoded = DecodeStoredMessage(*message);
  if (!decoded.ok()) return decoded.error();
  return std::optional<StreamMessage>(std::move(*decoded));
}

// One answer of the message-get request: the message, none, or the error.
base::Result<std::optional<StreamMessage>> DecodeAnswer(std::string_view data) {
  auto answer = connection::DecodeApiReply(data);
  if (!answer.ok()) {
    // Only this error code means an empty slot; other errors are passed on and end the whole
    // batch.
    if (connection::JetStreamErrorCode(answer.error()) == connection::kJsErrNoMessageFound) {
      return std::optional<StreamMessage>();
    }
    return answer.error();
  }
  return MessageOf(*answer);
}

}  // namespace

base::Result<std::vector<std::optional<StreamMessage>>> StreamReader::BySequences(
    const std::vector<uint64_t>& sequences, const std::function<void()>& while_waiting) const {
  // Slots start empty and are filled by index, so a sequence given twice gets its own request and
  // slot each time.
  std::vector<std::optional<StreamMessage>> found(sequences.size());
  if (sequences.empty()) return found;
  const natsutil::ConnectionPtr& conn = jsm_->connection();
  if (!conn) return base::Error("no active connection");
  auto inbox = conn->NewInbox();
  if (!inbox.ok()) return inbox.error();
  natsSubscription* raw_sub = nullptr;
  // Subscribing comes before publishing, since a reply that arrives with no subscription in place
  // would be lost.
  if (natsStatus s = natsConnection_SubscribeSync(&raw_sub, conn->raw(), (*inbox + ".*").c_str()); s != NATS_OK) {
    return natsutil::NatsError(s);
  }
  // Takes ownership at once, so the early returns below release the subscription too.
  natsutil::SubscriptionPtr sub(raw_sub, natsutil::SubscriptionDeleter{conn->raw()});
  const std::string subject = jsm_->ApiSubject("STREAM.MSG.GET." + stream_);
  // The longest reply subject and body of the requests below.
  const size_t longest_reply = inbox->size() + 1 + std::to_string(sequences.size()).size();
  // The count has at least as many digits as the highest index: 50 requests use 0 to 49, and "50"
  // is two digits.
  if (base::Status fits = natsutil::CheckPublishLine({subject, longest_reply, false, 0, natsutil::kUnknownSize});
      !fits.ok()) {
    return fits.error();
  }
  if (base::Status up = conn->RequireConnected(); !up.ok()) return up.error();
  for (size_t i = 0; i < sequences.size(); ++i) {
    const std::string reply = *inbox + "." + std::to_string(i);
    const std::string body = nlohmann::json{{"seq", sequences[i]}}.dump();
    if (natsStatus s = natsConnection_PublishRequest(conn->raw(), subject.c_str(), reply.c_str(), body.data(),
                                                     static_cast<int>(body.size()));
        s != NATS_OK) {
      return natsutil::PublishError(s);
    }
  }
  // One deadline covers the whole batch, and it is set before while_waiting runs, so time spent in
  // that callback counts against it.
  const auto deadline = std::chrono::steady_clock::now() + jsm_->options().timeout;
  if (while_waiting) while_waiting();
  const size_t prefix = inbox->size() + 1;
  for (size_t answered = 0; answered < sequences.size();) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return base::Error("timeout waiting for the messages of the stream", base::ErrorKind::kTimeout);
    }
    natsMsg* msg = nullptr;
    if (natsStatus s = natsutil::NextMsgBefore(&msg, sub.get(), deadline); s != NATS_OK) {
      return natsutil::NatsError(s);
    }
    natsutil::MsgPtr owned(msg);
    const std::string_view reply_subject = natsMsg_GetSubject(msg);
    size_t index = 0;
    // Reads the index back from the last token: a reply to inbox.37 gives 3, then 3 * 10 + 7 = 37.
    for (char c : reply_subject.substr(std::min(prefix, reply_subject.size()))) index = index * 10 + (c - '0');
    // A reply that fits no slot is dropped without counting as answered.
    if (index >= found.size()) continue;
    if (natsMsg_GetDataLength(msg) == 0) {
      return base::Error(natsutil::kNoRespondersText, base::ErrorKind::kNoResponders);
    }
    auto answer = DecodeAnswer(std::string_view(natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg))));
    if (!answer.ok()) return answer.error();
    found[index] = std::move(*answer);
    // An empty slot counts too, otherwise a deleted message would keep the loop waiting until the
    // deadline.
    ++answered;
  }
  return found;
}

base::Result<std::optional<StreamMessage>> StreamReader::Get(const nlohmann::json& request,
                                                             bool none_is_error) const {
  auto reply = jsm_->Request("STREAM.MSG.GET." + stream_, request);
  if (!reply.ok()) {
    if (!none_is_error && connection::JetStreamErrorCode(reply.error()) == connection::kJsErrNoMessageFound) {
      return std::optional<StreamMessage>();
    }
    return reply.error();
  }
  return MessageOf(*reply);
}

base::Result<std::optional<StreamMessage>> StreamReader::BySequence(uint64_t sequence) const {
  return Get({{"seq", sequence}}, false);
}

base::Result<std::optional<StreamMessage>> StreamReader::NextFrom(uint64_t from, const std::string& filter) const {
  // Sequences start at 1 and ">" matches every subject, so NextFrom(0, "") asks for the first
  // stored message.
  return Get({{"seq", from == 0 ? 1 : from}, {"next_by_subj", filter.empty() ? ">" : filter}}, false);
}

base::Result<StreamMessage> StreamReader::LastForSubject(const std::string& subject) const {
  auto found = Get({{"last_by_subj", subject}}, true);
  if (!found.ok()) return found.error();
  // With none_is_error set, Get returns either an error or a filled optional, which makes the
  // double dereference valid.
  return std::move(**found);
}

}  // namespace zorv::stream
