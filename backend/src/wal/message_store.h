// NATS messages kept one record each, in MessagePack, in a log of their own
// ("<folder>/wal", prefix "msgs"), given back by their position.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "logging/logger.h"
#include "wal/wal.h"

namespace zorv::wal {

using MessageHeader = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct StoredMessage {
  std::string subject;
  std::optional<std::string> data;  // none: stored as nil
  MessageHeader header;
  std::string reply;
  int64_t timestamp = 0;  // Unix nanoseconds of the append
};

class MessageStore {
 public:
  // folder is made absolute against the working folder. A writable store
  // creates its folders and empty files at once, through env.
  static base::Result<std::unique_ptr<MessageStore>> New(platform::Env& env, const std::filesystem::path& folder,
                                                         bool read_only, const logging::Logger& log);

  // The message's timestamp is set to now.
  base::Status Append(const StoredMessage& message);
  // At most count messages from position from (0 is the first appended).
  base::Result<std::vector<StoredMessage>> GetMessages(uint64_t from, uint64_t count);
  base::Status Close() { return wal_->Close(); }
  Stats GetStats() { return wal_->GetStats(); }
  bool IsReadOnly() const { return wal_->IsReadOnly(); }

 private:
  explicit MessageStore(std::unique_ptr<Wal> wal) : wal_(std::move(wal)) {}
  std::unique_ptr<Wal> wal_;
};

// The record form: a map of "subject", "data", then "header" and "reply"
// when not empty, then "timestamp" as a fixed 64-bit integer.
std::string EncodeStoredMessage(const StoredMessage& message);
base::Result<StoredMessage> DecodeStoredMessage(std::string_view bytes);

}  // namespace zorv::wal
