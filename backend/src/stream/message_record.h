// One stream message as every message route and socket shows it: the
// record read from the server, its header decoded, its data possibly
// transformed, and its JSON views.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/rfc3339.h"

namespace zorv::stream {

using MessageHeader = std::map<std::string, std::vector<std::string>>;

struct StreamMessage {
  std::string subject;
  uint64_t sequence = 0;
  std::optional<MessageHeader> header;  // none when the message has no header
  std::string data;                     // replaced by the transformed data
  std::chrono::system_clock::time_point created;
  // Lookups show the stored time in UTC; pages, history and live messages
  // in the backend's local zone.
  base::TimeZone zone = base::TimeZone::kLocal;
  std::string language;
  bool transformed = false;
  std::string transform_error;
};

// Decodes the "message" object of a $JS.API.STREAM.MSG.GET answer
// (subject, seq, hdrs and data in base64, time).
base::Result<StreamMessage> DecodeStoredMessage(const nlohmann::json& message);

// Parses NATS header bytes ("NATS/1.0\r\nName: value\r\n...\r\n\r\n").
// Fails with "could not decode the headers of the message: ..." when the
// bytes are not a NATS header block.
base::Result<MessageHeader> ParseMessageHeader(std::string_view bytes);

// The MsgDTO view: created, sequence, subject, header, data_len,
// data_str (left out when empty; lower-case hex when not UTF-8),
// language (left out when empty), transformed, transform_error.
nlohmann::ordered_json MessageToDTO(const StreamMessage& message);
nlohmann::ordered_json MessagesToDTO(const std::vector<StreamMessage>& messages);
// The text the API's JSON writer makes of MessagesToDTO(messages), written
// directly: a page answers fifty messages.
std::string MessagesJsonText(const std::vector<StreamMessage>& messages);

// The MsgResultDTO view of one keyed lookup: seq (the key as requested),
// msg when found, error when not.
struct MessageLookupResult {
  std::string key;
  std::optional<StreamMessage> message;
  std::string error;
};
nlohmann::ordered_json MessageLookupResultToDTO(const MessageLookupResult& result);

}  // namespace zorv::stream
