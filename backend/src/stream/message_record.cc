/*
 * Turns a stored message from the server's JSON into a StreamMessage, and writes such records out
 * as JSON for the API. DecodeStoredMessage undoes the base64 of data and header bytes, hands the
 * latter to ParseMessageHeader, and fails as a whole when either of them or the time cannot be
 * read. Output has two writers: MessageToDTO builds a JSON tree, MessagesJsonText appends text
 * directly. They must agree on field names, order and omissions, so a change to one has to be made
 * in the other.
 */
#include "stream/message_record.h"

#include "base/ascii.h"
#include "base/base64.h"
#include "base/utf8.h"
#include "httputil/json_text.h"

namespace zorv::stream {
namespace {

constexpr std::string_view kHeaderLine = "NATS/1.0";

std::string HexText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // The bytes are taken as unsigned so that one above 0x7f cannot give a negative index; 0xfa
  // becomes "fa".
  for (unsigned char c : bytes) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 0x0f]);
  }
  return hex;
}

base::Result<std::string> DecodedField(const nlohmann::json& message, const char* key) {
  auto it = message.find(key);
  // A missing or null field reads as empty text, the same as a field that is present but empty.
  if (it == message.end() || it->is_null()) return std::string();
  if (!it->is_string()) return base::Error(std::string("stored message field ") + key + " is not text");
  std::optional<std::string> decoded = base::Base64Decode(it->get_ref<const std::string&>());
  if (!decoded) return base::Error(std::string("stored message field ") + key + " is not base64");
  return *decoded;
}

}  // namespace

// Repeated names collect their values in order: "A: 1" followed by "A: 2" gives A the list 1, 2.
// Names keep their case, so "a" and "A" are separate entries.
base::Result<MessageHeader> ParseMessageHeader(std::string_view bytes) {
  auto fail = [](std::string_view why) {
    return base::Error("could not decode the headers of the message: " + std::string(why));
  };
  if (bytes.substr(0, kHeaderLine.size()) != kHeaderLine) return fail("missing NATS/1.0 line");
  MessageHeader header;
  // Whatever follows the version on the first line, such as a status code, is skipped.
  size_t pos = bytes.find("\r\n");
  if (pos == std::string_view::npos) return fail("missing line end");
  pos += 2;
  while (pos < bytes.size()) {
    size_t end = bytes.find("\r\n", pos);
    // A last line without a line end is still read; pos then lands past the end and stops the
    // loop.
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty()) break;
    // Splits at the first colon, so a value may contain more of them; an empty name fails, an
    // empty value does not.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return fail("malformed header line");
    header[std::string(base::TrimSpace(line.substr(0, colon)))].emplace_back(base::TrimSpace(line.substr(colon + 1)));
  }
  return header;
}

base::Result<StreamMessage> DecodeStoredMessage(const nlohmann::json& message) {
  if (!message.is_object()) return base::Error("stored message is not an object");
  StreamMessage out;
  // Overrides the record's local default; a caller that lists messages in local time has to set
  // the zone again.
  out.zone = base::TimeZone::kUtc;
  out.subject = message.value("subject", "");
  auto seq = message.find("seq");
  // A missing or non-numeric seq is no error and leaves the sequence at 0.
  if (seq != message.end() && seq->is_number_unsigned()) out.sequence = seq->get<uint64_t>();
  auto data = DecodedField(message, "data");
  if (!data.ok()) return data.error();
  out.data = std::move(*data);
  auto header_bytes = DecodedField(message, "hdrs");
  if (!header_bytes.ok()) return header_bytes.error();
  // Without header bytes the optional stays unset and shows as null, while a block with only its
  // version line gives an empty object.
  if (!header_bytes->empty()) {
    auto header = ParseMessageHeader(*header_bytes);
    if (!header.ok()) return header.error();
    out.header = std::move(*header);
  }
  auto time = base::ParseRfc3339(message.value("time", ""));
  if (!time.ok()) return base::Error::Wrap("stored message time", time.error());
  out.created = *time;
  return out;
}

nlohmann::ordered_json MessageToDTO(const StreamMessage& message) {
  nlohmann::ordered_json dto;
  dto["created"] = base::FormatRfc3339(message.created, message.zone);
  dto["sequence"] = message.sequence;
  dto["subject"] = message.subject;
  if (message.header) {
    nlohmann::ordered_json header = nlohmann::ordered_json::object();
    for (const auto& [name, values] : *message.header) header[name] = values;
    dto["header"] = std::move(header);
  } else {
    dto["header"] = nullptr;
  }
  // Counts the bytes of the data held now, not the characters of data_str: three bytes that are
  // not UTF-8 give data_len 3 and six hex digits.
  dto["data_len"] = message.data.size();
  if (!message.data.empty()) {
    dto["data_str"] = base::IsValidUtf8(message.data) ? message.data : HexText(message.data);
  }
  if (!message.language.empty()) dto["language"] = message.language;
  dto["transformed"] = message.transformed;
  dto["transform_error"] = message.transform_error;
  return dto;
}

nlohmann::ordered_json MessagesToDTO(const std::vector<StreamMessage>& messages) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const StreamMessage& message : messages) list.push_back(MessageToDTO(message));
  return list;
}

std::string MessagesJsonText(const std::vector<StreamMessage>& messages) {
  std::string out;
  // Strings go through this helper for quoting and escaping; numbers and fixed keys are appended
  // as they are.
  auto text = [&out](std::string_view value) { httputil::AppendJsonString(out, value, /*escape_html=*/false); };
  out += '[';
  for (const StreamMessage& message : messages) {
    // Comparing addresses finds the first element without a counter; an empty list never gets here
    // and yields "[]".
    if (&message != &messages.front()) out += ',';
    out += "{\"created\":";
    text(base::FormatRfc3339(message.created, message.zone));
    out += ",\"sequence\":" + std::to_string(message.sequence) + ",\"subject\":";
    text(message.subject);
    out += ",\"header\":";
    if (message.header) {
      out += '{';
      for (const auto& [name, values] : *message.header) {
        // Right after the opening brace no comma is due; later entries follow the "]" of the one
        // before.
        if (out.back() != '{') out += ',';
        text(name);
        out += ":[";
        for (size_t i = 0; i < values.size(); ++i) {
          if (i > 0) out += ',';
          text(values[i]);
        }
        out += ']';
      }
      out += '}';
    } else {
      out += "null";
    }
    out += ",\"data_len\":" + std::to_string(message.data.size());
    if (!message.data.empty()) {
      out += ",\"data_str\":";
      if (base::IsValidUtf8(message.data)) {
        text(message.data);
      } else {
        text(HexText(message.data));
      }
    }
    if (!message.language.empty()) {
      out += ",\"language\":";
      text(message.language);
    }
    out += message.transformed ? ",\"transformed\":true" : ",\"transformed\":false";
    out += ",\"transform_error\":";
    text(message.transform_error);
    out += '}';
  }
  out += ']';
  return out;
}

nlohmann::ordered_json MessageLookupResultToDTO(const MessageLookupResult& result) {
  nlohmann::ordered_json dto;
  // The key stays text even when it is a sequence number, so "007" comes back unchanged and a key
  // that is no number can still be reported.
  dto["seq"] = result.key;
  if (result.message) dto["msg"] = MessageToDTO(*result.message);
  if (!result.error.empty()) dto["error"] = result.error;
  return dto;
}

}  // namespace zorv::stream
