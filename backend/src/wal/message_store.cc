/*
 * Turns messages into MessagePack records and keeps them in an append-only log, one record per
 * message. Append stamps a copy with the current time, encodes it and hands the bytes to the Wal;
 * GetMessages limits the range to what the log holds, reads the records and decodes them in order.
 * Locking, caching and files are left to the Wal, and a message's position is its index there.
 */
#include "wal/message_store.h"

#include <chrono>
#include <system_error>

#include "base/msgpack.h"

namespace zorv::wal {

std::string EncodeStoredMessage(const StoredMessage& m) {
  base::MsgpackWriter w;
  // The count must equal the number of keys written below: a message with a header but no reply
  // has 4.
  w.MapHeader(3 + (m.header.empty() ? 0 : 1) + (m.reply.empty() ? 0 : 1));
  w.String("subject");
  w.String(m.subject);
  w.String("data");
  // Nil and an empty binary are kept apart, so absent data and data of length zero decode
  // differently.
  if (m.data) {
    w.Binary(*m.data);
  } else {
    w.Nil();
  }
  if (!m.header.empty()) {
    w.String("header");
    w.MapHeader(static_cast<uint32_t>(m.header.size()));
    for (const auto& [key, values] : m.header) {
      w.String(key);
      w.ArrayHeader(static_cast<uint32_t>(values.size()));
      for (const std::string& value : values) w.String(value);
    }
  }
  if (!m.reply.empty()) {
    w.String("reply");
    w.String(m.reply);
  }
  w.String("timestamp");
  w.FixedInt64(m.timestamp);
  return w.Take();
}

namespace {

using Type = base::MsgpackValue::Type;

bool IsText(const base::MsgpackValue& v) { return v.type == Type::kString || v.type == Type::kBinary; }

// Keys and values run side by side: map_keys[i] names the list in items[i]. The order of the keys
// is kept, and a nil list is accepted as well as an array.
base::Status DecodeHeader(const base::MsgpackValue& v, MessageHeader* out) {
  if (v.type == Type::kNil) return base::Ok();
  if (v.type != Type::kMap) return base::Error("msgpack: header is not a map");
  for (size_t i = 0; i < v.items.size(); ++i) {
    std::vector<std::string> values;
    const base::MsgpackValue& list = v.items[i];
    if (list.type != Type::kArray && list.type != Type::kNil)
      return base::Error("msgpack: header values are not an array");
    for (const auto& item : list.items) {
      if (!IsText(item)) return base::Error("msgpack: header value is not a string");
      values.push_back(item.bytes);
    }
    out->emplace_back(v.map_keys[i], std::move(values));
  }
  return base::Ok();
}

}  // namespace

// Unknown keys are skipped and missing ones leave the field's default, so a record without a reply
// reads back with an empty one. Nil counts as missing, except for the timestamp, which must be an
// integer.
base::Result<StoredMessage> DecodeStoredMessage(std::string_view bytes) {
  auto decoded = base::DecodeMsgpack(bytes);
  if (!decoded.ok()) return decoded.error();
  if (decoded->type != Type::kMap) return base::Error("msgpack: stored message is not a map");
  StoredMessage m;
  for (size_t i = 0; i < decoded->items.size(); ++i) {
    const std::string& key = decoded->map_keys[i];
    const base::MsgpackValue& v = decoded->items[i];
    if (key == "subject" || key == "reply") {
      if (v.type == Type::kNil) continue;
      if (!IsText(v)) return base::Error("msgpack: " + key + " is not a string");
      (key == "subject" ? m.subject : m.reply) = v.bytes;
    } else if (key == "data") {
      if (v.type == Type::kNil) continue;
      if (!IsText(v)) return base::Error("msgpack: data is not binary");
      m.data = v.bytes;
    } else if (key == "header") {
      if (auto s = DecodeHeader(v, &m.header); !s.ok()) return s.error();
    } else if (key == "timestamp") {
      if (v.type != Type::kInt) return base::Error("msgpack: timestamp is not an integer");
      m.timestamp = v.integer;
    }
  }
  return m;
}

// Past the path step a read-only store cannot fail, since Wal::NewReadOnly returns a log even when
// recovery fails; a writable one passes on errors from recovery and opening.
base::Result<std::unique_ptr<MessageStore>> MessageStore::New(platform::Env& env,
                                                              const std::filesystem::path& folder, bool read_only,
                                                              const logging::Logger& log) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec) return base::Error("failed to get absolute path for dir: " + ec.message());
  const std::filesystem::path dir = absolute / "wal";
  if (read_only) return std::unique_ptr<MessageStore>(new MessageStore(Wal::NewReadOnly(env, dir, "msgs", log)));
  auto wal = Wal::New(env, dir, "msgs", kDefaultBufferSize, kCompressionSnappy, log);
  if (!wal.ok()) return base::Error::Wrap("failed to create WAL", wal.error());
  return std::unique_ptr<MessageStore>(new MessageStore(std::move(wal).value()));
}

base::Status MessageStore::Append(const StoredMessage& message) {
  if (wal_->IsReadOnly()) return base::Error("WAL is in readonly mode");
  // The argument is const, so the time goes into a copy; a timestamp set by the caller is
  // overwritten.
  StoredMessage stamped = message;
  stamped.timestamp =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto index = wal_->Append(EncodeStoredMessage(stamped));
  return index.status();
}

base::Result<std::vector<StoredMessage>> MessageStore::GetMessages(uint64_t from, uint64_t count) {
  std::vector<StoredMessage> out;
  if (count == 0) return out;
  const uint64_t total = wal_->GetStats().total_messages;
  if (total == 0 || from >= total) return out;
  const uint64_t end = std::min(from + count, total);
  // GetEntries takes an inclusive end. With 10 messages, from 8 and count 5, end is 10 and the
  // call asks for 8 to 9.
  auto entries = wal_->GetEntries(from, end - 1);
  if (!entries.ok()) return base::Error::Wrap("failed to get entries from WAL", entries.error());
  out.reserve(entries->size());
  for (const std::string& bytes : *entries) {
    auto message = DecodeStoredMessage(bytes);
    // One undecodable record fails the whole call; no partial list is returned.
    if (!message.ok()) return base::Error::Wrap("failed to unmarshal message", message.error());
    out.push_back(std::move(message).value());
  }
  return out;
}

}  // namespace zorv::wal
