#include "stream/message_reader.h"

namespace zorv::stream {

uint64_t StreamStateNumber(const nlohmann::json& info, const char* key) {
  auto state = info.find("state");
  if (state == info.end() || !state->is_object()) return 0;
  auto value = state->find(key);
  return value != state->end() && value->is_number_unsigned() ? value->get<uint64_t>() : 0;
}

base::Result<std::optional<StreamMessage>> StreamReader::Get(const nlohmann::json& request,
                                                             bool none_is_error) const {
  auto reply = jsm_->Request("STREAM.MSG.GET." + stream_, request);
  if (!reply.ok()) {
    if (!none_is_error && connection::JetStreamErrorCode(reply.error()) == kJsErrNoMessageFound) {
      return std::optional<StreamMessage>();
    }
    return reply.error();
  }
  auto message = reply->find("message");
  if (message == reply->end()) return base::Error("message get answer without a message");
  auto decoded = DecodeStoredMessage(*message);
  if (!decoded.ok()) return decoded.error();
  return std::optional<StreamMessage>(std::move(*decoded));
}

base::Result<std::optional<StreamMessage>> StreamReader::BySequence(uint64_t sequence) const {
  return Get({{"seq", sequence}}, false);
}

base::Result<std::optional<StreamMessage>> StreamReader::NextFrom(uint64_t from, const std::string& filter) const {
  return Get({{"seq", from == 0 ? 1 : from}, {"next_by_subj", filter.empty() ? ">" : filter}}, false);
}

base::Result<StreamMessage> StreamReader::LastForSubject(const std::string& subject) const {
  auto found = Get({{"last_by_subj", subject}}, true);
  if (!found.ok()) return found.error();
  return std::move(**found);
}

}  // namespace zorv::stream
