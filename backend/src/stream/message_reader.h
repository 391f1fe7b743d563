// Reads single stored messages of one stream with the server's message-get
// request ($JS.API.STREAM.MSG.GET): by sequence, the next one from a
// sequence on, or the last one of a subject. Such reads create nothing on
// the server, so they are safe on work-queue and interest streams.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "connection/active_connection_manager.h"
#include "connection/jsm.h"
#include "stream/message_record.h"

namespace zorv::stream {

// A number of the "state" object of a stream information answer; 0 when
// it is missing.
uint64_t StreamStateNumber(const nlohmann::json& info, const char* key);

class StreamReader {
 public:
  StreamReader(connection::JetStreamManagerPtr jsm, std::string stream)
      : jsm_(std::move(jsm)), stream_(std::move(stream)) {}

  // None when the sequence holds no message (deleted or never stored).
  base::Result<std::optional<StreamMessage>> BySequence(uint64_t sequence) const;
  // The first message at or after `from` whose subject matches `filter`
  // (wildcards allowed; empty matches every subject); none when there is
  // no such message.
  base::Result<std::optional<StreamMessage>> NextFrom(uint64_t from, const std::string& filter) const;
  // The messages with these sequences, in the same order (none where a
  // sequence holds no message). The requests go out together and their
  // answers are collected as they come, so a window costs about one round
  // trip instead of one per message. while_waiting (when given) runs once
  // the requests are out, while their answers travel.
  base::Result<std::vector<std::optional<StreamMessage>>> BySequences(
      const std::vector<uint64_t>& sequences, const std::function<void()>& while_waiting = {}) const;
  // The server's error (e.g. "no message found") when the subject has none.
  base::Result<StreamMessage> LastForSubject(const std::string& subject) const;

  const std::string& stream() const { return stream_; }
  const connection::JetStreamManagerPtr& jsm() const { return jsm_; }

 private:
  base::Result<std::optional<StreamMessage>> Get(const nlohmann::json& request, bool none_is_error) const;

  connection::JetStreamManagerPtr jsm_;
  std::string stream_;
};

}  // namespace zorv::stream
