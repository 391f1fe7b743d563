#include <cstdio>

#include "base/msgpack.h"
#include "testingclient/run_storage.h"

namespace zorv::testingclient {
namespace {

using base::MsgpackValue;
using base::MsgpackWriter;
using Type = MsgpackValue::Type;
using std::chrono::nanoseconds;
using std::chrono::system_clock;

// Seconds of 0001-01-01T00:00:00Z, the unset time of the record format.
constexpr int64_t kZeroTimeSeconds = -62135596800;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

base::Result<std::string> UuidBytes(const std::string& text) {
  std::string bytes(16, '\0');
  if (text.empty()) return bytes;
  size_t out = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '-') continue;
    const int hi = HexValue(text[i]);
    const int lo = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    if (hi < 0 || lo < 0 || out >= 16) return base::Error("invalid UUID " + text);
    bytes[out++] = static_cast<char>(hi << 4 | lo);
    ++i;
  }
  if (out != 16) return base::Error("invalid UUID " + text);
  return bytes;
}

std::string UuidText(std::string_view bytes) {
  if (bytes == std::string(16, '\0')) return "";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    const auto b = static_cast<uint8_t>(bytes[i]);
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 0xF]);
  }
  return text;
}

void WriteTime(MsgpackWriter& w, const OptionalTime& time) {
  if (!time) {
    w.Timestamp(kZeroTimeSeconds, 0);
    return;
  }
  const int64_t ns = std::chrono::duration_cast<nanoseconds>(time->time_since_epoch()).count();
  int64_t seconds = ns / 1'000'000'000;
  int64_t rest = ns % 1'000'000'000;
  if (rest < 0) rest += 1'000'000'000, --seconds;
  w.Timestamp(seconds, static_cast<uint32_t>(rest));
}

void WritePublishDetails(MsgpackWriter& w, const PublishDetails& d) {
  w.MapHeader(8);
  w.String("MessagesToPublish"), w.FixedInt64(d.messages_to_publish);
  w.String("MessagesPublished"), w.FixedInt64(d.messages_published);
  w.String("FlushDurationAfterAllMsgs"), w.FixedInt64(d.flush_duration_after_all_msgs.count());
  w.String("TotalBytesPublished"), w.FixedInt64(d.total_bytes_published);
  w.String("MinMsgSize"), w.FixedInt64(d.min_msg_size);
  w.String("MaxMsgSize"), w.FixedInt64(d.max_msg_size);
  w.String("MsgsPerSecond");
  if (d.msgs_per_second) {
    w.ArrayHeader(static_cast<uint32_t>(d.msgs_per_second->size()));
    for (int64_t n : *d.msgs_per_second) w.FixedInt64(n);
  } else {
    w.Nil();
  }
  w.String("TemplateExecDurations");
  w.MapHeader(3);
  w.String("Subject"), w.FixedInt64(d.template_exec_durations.subject.count());
  w.String("Data"), w.FixedInt64(d.template_exec_durations.data.count());
  w.String("Headers"), w.FixedInt64(d.template_exec_durations.headers.count());
}

base::Status ReadTime(const MsgpackValue& v, OptionalTime* out) {
  if (v.type == Type::kNil) return base::Ok();
  auto t = base::DecodeMsgpackTimestamp(v);
  if (!t.ok()) return t.error();
  if (t->seconds == kZeroTimeSeconds && t->nanoseconds == 0) {
    out->reset();
    return base::Ok();
  }
  constexpr int64_t kLimit = INT64_MAX / 1'000'000'000 - 1;
  if (t->seconds > kLimit || t->seconds < -kLimit) return base::Error("msgpack: time out of range");
  *out = system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      nanoseconds(t->seconds * 1'000'000'000 + t->nanoseconds)));
  return base::Ok();
}

base::Status ReadInt(const MsgpackValue& v, int64_t* out) {
  if (v.type == Type::kNil) return base::Ok();
  if (v.type != Type::kInt) return base::Error("msgpack: expected an integer");
  *out = v.integer;
  return base::Ok();
}

base::Status ReadDuration(const MsgpackValue& v, nanoseconds* out) {
  int64_t n = out->count();
  if (auto s = ReadInt(v, &n); !s.ok()) return s;
  *out = nanoseconds(n);
  return base::Ok();
}

base::Status ReadText(const MsgpackValue& v, std::string* out) {
  if (v.type == Type::kNil) return base::Ok();
  if (v.type != Type::kString && v.type != Type::kBinary) return base::Error("msgpack: expected a string");
  *out = v.bytes;
  return base::Ok();
}

base::Status ReadUuid(const MsgpackValue& v, std::string* out) {
  if (v.type == Type::kNil) return base::Ok();
  if (v.type != Type::kBinary || v.bytes.size() != 16) return base::Error("msgpack: expected a 16-byte UUID");
  *out = UuidText(v.bytes);
  return base::Ok();
}

base::Status ReadDurations(const MsgpackValue& v, TemplateExecDurations* out) {
  if (v.type == Type::kNil) return base::Ok();
  if (v.type != Type::kMap) return base::Error("msgpack: TemplateExecDurations is not a map");
  for (size_t i = 0; i < v.items.size(); ++i) {
    const std::string& key = v.map_keys[i];
    nanoseconds* field = key == "Subject" ? &out->subject : key == "Data" ? &out->data
                       : key == "Headers" ? &out->headers : nullptr;
    if (!field) continue;
    if (auto s = ReadDuration(v.items[i], field); !s.ok()) return s;
  }
  return base::Ok();
}

base::Status ReadPublishDetails(const MsgpackValue& v, std::optional<PublishDetails>* out) {
  if (v.type == Type::kNil) return base::Ok();
  if (v.type != Type::kMap) return base::Error("msgpack: PublishDetails is not a map");
  PublishDetails d;
  for (size_t i = 0; i < v.items.size(); ++i) {
    const std::string& key = v.map_keys[i];
    const MsgpackValue& item = v.items[i];
    base::Status s;
    if (key == "MessagesToPublish") s = ReadInt(item, &d.messages_to_publish);
    else if (key == "MessagesPublished") s = ReadInt(item, &d.messages_published);
    else if (key == "FlushDurationAfterAllMsgs") s = ReadDuration(item, &d.flush_duration_after_all_msgs);
    else if (key == "TotalBytesPublished") s = ReadInt(item, &d.total_bytes_published);
    else if (key == "MinMsgSize") s = ReadInt(item, &d.min_msg_size);
    else if (key == "MaxMsgSize") s = ReadInt(item, &d.max_msg_size);
    else if (key == "TemplateExecDurations") s = ReadDurations(item, &d.template_exec_durations);
    else if (key == "MsgsPerSecond" && item.type != Type::kNil) {
      if (item.type != Type::kArray) return base::Error("msgpack: MsgsPerSecond is not an array");
      d.msgs_per_second.emplace();
      for (const MsgpackValue& n : item.items) {
        int64_t count = 0;
        if (auto s2 = ReadInt(n, &count); !s2.ok()) return s2;
        d.msgs_per_second->push_back(count);
      }
    }
    if (!s.ok()) return s;
  }
  *out = std::move(d);
  return base::Ok();
}

}  // namespace

base::Result<std::string> EncodeRun(const Run& run) {
  MsgpackWriter w;
  w.MapHeader(17);
  for (const auto& [key, id] : {std::pair<const char*, const std::string*>{"ID", &run.id},
                                {"CollectionID", &run.collection_id}}) {
    auto bytes = UuidBytes(*id);
    if (!bytes.ok()) return bytes.error();
    w.String(key), w.Binary(*bytes);
  }
  w.String("RelativePath"), w.String(run.relative_path);
  auto connection = UuidBytes(run.connection_id);
  if (!connection.ok()) return connection.error();
  w.String("ConnectionID"), w.Binary(*connection);
  w.String("Unsaved"), w.Bool(run.unsaved);
  auto tab = UuidBytes(run.tab_id);
  if (!tab.ok()) return tab.error();
  w.String("TabID"), w.Binary(*tab);
  w.String("Started"), WriteTime(w, run.started);
  w.String("RunDir"), w.String(run.run_dir);
  w.String("SetupPhaseStart"), WriteTime(w, run.setup_phase_start);
  w.String("SetupPhaseDuration"), w.FixedInt64(run.setup_phase_duration.count());
  w.String("SetupPhaseEnd"), WriteTime(w, run.setup_phase_end);
  w.String("SetupPhaseError"), w.String(run.setup_phase_error);
  w.String("RunPhaseStart"), WriteTime(w, run.run_phase_start);
  w.String("RunPhaseDuration"), w.FixedInt64(run.run_phase_duration.count());
  w.String("RunPhaseEnd"), WriteTime(w, run.run_phase_end);
  w.String("RunPhaseError"), w.String(run.run_phase_error);
  w.String("PublishDetails");
  if (run.publish_details) {
    WritePublishDetails(w, *run.publish_details);
  } else {
    w.Nil();
  }
  return w.Take();
}

base::Result<Run> DecodeRun(std::string_view bytes) {
  auto decoded = base::DecodeMsgpack(bytes);
  if (!decoded.ok()) return decoded.error();
  if (decoded->type != Type::kMap) return base::Error("msgpack: run record is not a map");
  Run run;
  for (size_t i = 0; i < decoded->items.size(); ++i) {
    const std::string& key = decoded->map_keys[i];
    const MsgpackValue& v = decoded->items[i];
    base::Status s;
    if (key == "ID") s = ReadUuid(v, &run.id);
    else if (key == "CollectionID") s = ReadUuid(v, &run.collection_id);
    else if (key == "RelativePath") s = ReadText(v, &run.relative_path);
    else if (key == "ConnectionID") s = ReadUuid(v, &run.connection_id);
    else if (key == "Unsaved") run.unsaved = v.type == Type::kBool && v.boolean;
    else if (key == "TabID") s = ReadUuid(v, &run.tab_id);
    else if (key == "Started") s = ReadTime(v, &run.started);
    else if (key == "RunDir") s = ReadText(v, &run.run_dir);
    else if (key == "SetupPhaseStart") s = ReadTime(v, &run.setup_phase_start);
    else if (key == "SetupPhaseDuration") s = ReadDuration(v, &run.setup_phase_duration);
    else if (key == "SetupPhaseEnd") s = ReadTime(v, &run.setup_phase_end);
    else if (key == "SetupPhaseError") s = ReadText(v, &run.setup_phase_error);
    else if (key == "RunPhaseStart") s = ReadTime(v, &run.run_phase_start);
    else if (key == "RunPhaseDuration") s = ReadDuration(v, &run.run_phase_duration);
    else if (key == "RunPhaseEnd") s = ReadTime(v, &run.run_phase_end);
    else if (key == "RunPhaseError") s = ReadText(v, &run.run_phase_error);
    else if (key == "PublishDetails") s = ReadPublishDetails(v, &run.publish_details);
    if (!s.ok()) return s.error();
  }
  return run;
}

}  // namespace zorv::testingclient
