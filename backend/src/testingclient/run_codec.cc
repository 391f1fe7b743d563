/*
 * Converts a Run to a MessagePack map and back. EncodeRun turns the UUID texts into bytes first,
 * then writes the fields under fixed names. DecodeRun looks the names up in a table of readers, so
 * the order of keys does not matter, unknown keys are skipped and missing ones keep the defaults
 * of Run. The names in the writers and in the reader tables must therefore stay the same, or a
 * field silently falls back to its default.
 */
#include <functional>
#include <map>
#include <string_view>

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

// Gives -1 for a character that is not a hex digit, which UuidBytes tests for.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hyphens are skipped between pairs of digits but refused inside a pair. An empty text becomes 16
// zero bytes, which UuidText turns back into an empty text.
base::Result<std::string> UuidBytes(const std::string& text) {
  std::string bytes(16, '\0');
  if (text.empty()) return bytes;
  size_t out = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '-') continue;
    const int hi = HexValue(text[i]);
    const int lo = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    // A missing second digit shows as lo = -1. The test on out refuses a 17th pair before it could
    // be written past the 16 bytes.
    if (hi < 0 || lo < 0 || out >= 16) return base::Error("invalid UUID " + text);
    // The first digit fills the high half of the byte: "a7" gives 10 * 16 + 7 = 167.
    bytes[out++] = static_cast<char>(hi << 4 | lo);
    // Steps over the second digit of the pair; the loop itself steps over the first.
    ++i;
  }
  if (out != 16) return base::Error("invalid UUID " + text);
  return bytes;
}

// Expects 16 bytes, which ReadUuid checks before the call. Hyphens before bytes 4, 6, 8 and 10
// give groups of 8, 4, 4, 4 and 12 digits.
std::string UuidText(std::string_view bytes) {
  if (bytes == std::string(16, '\0')) return "";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    // Plain char may be signed, and a negative value shifted right would give an index outside
    // kHex.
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
  // Division truncates toward zero, so a time before 1970 can leave a negative remainder, which an
  // unsigned nanosecond field cannot hold. For -1 ns, seconds 0 and rest -1 become seconds -1 and
  // rest 999,999,999.
  if (rest < 0) rest += 1'000'000'000, --seconds;
  w.Timestamp(seconds, static_cast<uint32_t>(rest));
}

void WritePublishDetails(MsgpackWriter& w, const PublishDetails& d) {
  // Writes the name and hands back the writer, so the value can be chained right behind its key.
  auto key = [&w](const char* name) -> MsgpackWriter& {
    w.String(name);
    return w;
  };
  // The count must match the pairs that follow, or a reader would take the wrong bytes as keys.
  // The nested TemplateExecDurations map counts as one pair here and announces its own three.
  w.MapHeader(8);
  key("MessagesToPublish").FixedInt64(d.messages_to_publish);
  key("MessagesPublished").FixedInt64(d.messages_published);
  key("FlushDurationAfterAllMsgs").FixedInt64(d.flush_duration_after_all_msgs.count());
  key("TotalBytesPublished").FixedInt64(d.total_bytes_published);
  key("MinMsgSize").FixedInt64(d.min_msg_size);
  key("MaxMsgSize").FixedInt64(d.max_msg_size);
  // No series is written as nil and an empty one as an array of length 0, a difference ReadSeries
  // keeps.
  if (d.msgs_per_second) {
    key("MsgsPerSecond").ArrayHeader(static_cast<uint32_t>(d.msgs_per_second->size()));
    for (int64_t n : *d.msgs_per_second) w.FixedInt64(n);
  } else {
    key("MsgsPerSecond").Nil();
  }
  key("TemplateExecDurations").MapHeader(3);
  key("Subject").FixedInt64(d.template_exec_durations.subject.count());
  key("Data").FixedInt64(d.template_exec_durations.data.count());
  key("Headers").FixedInt64(d.template_exec_durations.headers.count());
}

// Nil leaves the target as it was, while the zero time clears it.
base::Status ReadTime(const MsgpackValue& v, OptionalTime* out) {
  if (v.type == Type::kNil) return base::Ok();
  auto t = base::DecodeMsgpackTimestamp(v);
  if (!t.ok()) return t.error();
  // This test has to come before the range check, since the zero time lies far below -kLimit and
  // would be refused there.
  if (t->seconds == kZeroTimeSeconds && t->nanoseconds == 0) {
    out->reset();
    return base::Ok();
  }
  // The 1 taken off leaves room for the nanoseconds: the limit is 9,223,372,035 seconds, and that
  // many plus 999,999,999 ns still fits in an int64_t.
  constexpr int64_t kLimit = INT64_MAX / 1'000'000'000 - 1;
  if (t->seconds > kLimit || t->seconds < -kLimit) return base::Error("msgpack: time out of range");
  *out = system_clock::time_point(
      std::chrono::duration_cast<system_clock::duration>(nanoseconds(t->seconds * 1'000'000'000 + t->nanoseconds)));
  return base::Ok();
}

// Nil is accepted and leaves the target unchanged, so a field keeps its default.
base::Status ReadInt(const MsgpackValue& v, int64_t* out) {
  if (v.type == Type::kNil) return base::Ok();
  if (v.type != Type::kInt) return base::Error("msgpack: expected an integer");
  *out = v.integer;
  return base::Ok();
}

base::Status ReadDuration(const MsgpackValue& v, nanoseconds* out) {
  // Starts from the current value, so that a nil, which ReadInt passes over, writes the same
  // duration back.
  int64_t n = out->count();
  if (auto s = ReadInt(v, &n); !s.ok()) return s;
  *out = nanoseconds(n);
  return base::Ok();
}

base::Status ReadText(const MsgpackValue& v, std::string* out) {
  if (v.type == Type::kNil) return base::Ok();
  // Binary is accepted as well as string, and the bytes are taken over without a check of their
  // encoding.
  if (v.type != Type::kString && v.type != Type::kBinary) return base::Error("msgpack: expected a string");
  *out = v.bytes;
  return base::Ok();
}

// The length check here is what lets UuidText rely on 16 bytes.
base::Status ReadUuid(const MsgpackValue& v, std::string* out) {
  if (v.type == Type::kNil) return base::Ok();
  if (v.type != Type::kBinary || v.bytes.size() != 16) return base::Error("msgpack: expected a 16-byte UUID");
  *out = UuidText(v.bytes);
  return base::Ok();
}

base::Status ReadDurations(const MsgpackValue& v, TemplateExecDurations* out) {
  if (v.type == Type::kNil) return base::Ok();
  if (v.type != Type::kMap) return base::Error("msgpack: TemplateExecDurations is not a map");
  // Keys and values lie in two parallel lists, so the same index serves both.
  for (size_t i = 0; i < v.items.size(); ++i) {
    const std::string& key = v.map_keys[i];
    nanoseconds* field = key == "Subject"   ? &out->subject
                         : key == "Data"    ? &out->data
                         : key == "Headers" ? &out->headers
                                            : nullptr;
    if (!field) continue;
    if (auto s = ReadDuration(v.items[i], field); !s.ok()) return s;
  }
  return base::Ok();
}

base::Status ReadSeries(const MsgpackValue& v, std::optional<std::vector<int64_t>>* out) {
  if (v.type == Type::kNil) return base::Ok();
  if (v.type != Type::kArray) return base::Error("msgpack: MsgsPerSecond is not an array");
  // Collected apart from the target, so a bad item leaves the old series in place. A nil item
  // counts as 0: [5, nil, 7] reads as 5, 0, 7.
  std::vector<int64_t> series;
  for (const MsgpackValue& item : v.items) {
    int64_t count = 0;
    if (auto s = ReadInt(item, &count); !s.ok()) return s;
    series.push_back(count);
  }
  *out = std::move(series);
  return base::Ok();
}

// Reads the value of each known key with its reader; unknown keys are skipped.
using FieldReader = std::function<base::Status(const MsgpackValue&)>;
// Stops at the first reader that fails, with the fields before it already filled in. Callers
// therefore read into a local object and hand it on after success. If a key occurs twice, the
// later value is read over the earlier one.
base::Status ReadFields(const MsgpackValue& map, const std::map<std::string_view, FieldReader>& readers) {
  for (size_t i = 0; i < map.items.size(); ++i) {
    auto reader = readers.find(map.map_keys[i]);
    if (reader == readers.end()) continue;
    if (auto s = reader->second(map.items[i]); !s.ok()) return s;
  }
  return base::Ok();
}

// Ties a reader to the field it fills, so readers for different types fit in one table. The
// pointer is kept, so the field must outlive the reader; the tables here last no longer than the
// ReadFields call they are passed to.
template <typename T, typename Fn>
FieldReader Into(T* field, Fn read) {
  return [field, read](const MsgpackValue& v) { return read(v, field); };
}

base::Status ReadPublishDetails(const MsgpackValue& v, std::optional<PublishDetails>* out) {
  if (v.type == Type::kNil) return base::Ok();
  if (v.type != Type::kMap) return base::Error("msgpack: PublishDetails is not a map");
  // Filled locally, so that a failure leaves *out untouched. Once it succeeds, the details are
  // present even if the map was empty.
  PublishDetails d;
  base::Status s =
      ReadFields(v, {
                        {"MessagesToPublish", Into(&d.messages_to_publish, ReadInt)},
                        {"MessagesPublished", Into(&d.messages_published, ReadInt)},
                        {"FlushDurationAfterAllMsgs", Into(&d.flush_duration_after_all_msgs, ReadDuration)},
                        {"TotalBytesPublished", Into(&d.total_bytes_published, ReadInt)},
                        {"MinMsgSize", Into(&d.min_msg_size, ReadInt)},
                        {"MaxMsgSize", Into(&d.max_msg_size, ReadInt)},
                        {"MsgsPerSecond", Into(&d.msgs_per_second, ReadSeries)},
                        {"TemplateExecDurations", Into(&d.template_exec_durations, ReadDurations)},
                    });
  if (!s.ok()) return s;
  *out = std::move(d);
  return base::Ok();
}

// Reports no error: nil or a value of another type reads as false.
base::Status ReadBool(const MsgpackValue& v, bool* out) {
  *out = v.type == Type::kBool && v.boolean;
  return base::Ok();
}

}  // namespace

base::Result<std::string> EncodeRun(const Run& run) {
  auto id = UuidBytes(run.id);
  auto collection = UuidBytes(run.collection_id);
  auto connection = UuidBytes(run.connection_id);
  auto tab = UuidBytes(run.tab_id);
  // The four results are checked before anything is written, since the code below dereferences
  // them without a test.
  for (const auto* bytes : {&id, &collection, &connection, &tab}) {
    if (!bytes->ok()) return bytes->error();
  }
  MsgpackWriter w;
  auto key = [&w](const char* name) -> MsgpackWriter& {
    w.String(name);
    return w;
  };
  // Must equal the number of keys written below, with PublishDetails counted whether it is a map
  // or nil.
  w.MapHeader(17);
  key("ID").Binary(*id);
  key("CollectionID").Binary(*collection);
  key("RelativePath").String(run.relative_path);
  key("ConnectionID").Binary(*connection);
  key("Unsaved").Bool(run.unsaved);
  key("TabID").Binary(*tab);
  // The key is written while the argument is evaluated, before WriteTime starts, so name and value
  // come out in the right order.
  WriteTime(key("Started"), run.started);
  key("RunDir").String(run.run_dir);
  WriteTime(key("SetupPhaseStart"), run.setup_phase_start);
  key("SetupPhaseDuration").FixedInt64(run.setup_phase_duration.count());
  WriteTime(key("SetupPhaseEnd"), run.setup_phase_end);
  key("SetupPhaseError").String(run.setup_phase_error);
  WriteTime(key("RunPhaseStart"), run.run_phase_start);
  key("RunPhaseDuration").FixedInt64(run.run_phase_duration.count());
  WriteTime(key("RunPhaseEnd"), run.run_phase_end);
  key("RunPhaseError").String(run.run_phase_error);
  if (run.publish_details) {
    WritePublishDetails(key("PublishDetails"), *run.publish_details);
  } else {
    key("PublishDetails").Nil();
  }
  return w.Take();
}

// Bytes that are not MessagePack, a top value that is not a map, or a known field its reader
// refuses make the whole decode fail; no partly filled Run is returned.
base::Result<Run> DecodeRun(std::string_view bytes) {
  auto decoded = base::DecodeMsgpack(bytes);
  if (!decoded.ok()) return decoded.error();
  if (decoded->type != Type::kMap) return base::Error("msgpack: run record is not a map");
  Run run;
  base::Status s = ReadFields(*decoded, {
                                            {"ID", Into(&run.id, ReadUuid)},
                                            {"CollectionID", Into(&run.collection_id, ReadUuid)},
                                            {"RelativePath", Into(&run.relative_path, ReadText)},
                                            {"ConnectionID", Into(&run.connection_id, ReadUuid)},
                                            {"Unsaved", Into(&run.unsaved, ReadBool)},
                                            {"TabID", Into(&run.tab_id, ReadUuid)},
                                            {"Started", Into(&run.started, ReadTime)},
                                            {"RunDir", Into(&run.run_dir, ReadText)},
                                            {"SetupPhaseStart", Into(&run.setup_phase_start, ReadTime)},
                                            {"SetupPhaseDuration", Into(&run.setup_phase_duration, ReadDuration)},
                                            {"SetupPhaseEnd", Into(&run.setup_phase_end, ReadTime)},
                                            {"SetupPhaseError", Into(&run.setup_phase_error, ReadText)},
                                            {"RunPhaseStart", Into(&run.run_phase_start, ReadTime)},
                                            {"RunPhaseDuration", Into(&run.run_phase_duration, ReadDuration)},
                                            {"RunPhaseEnd", Into(&run.run_phase_end, ReadTime)},
                                            {"RunPhaseError", Into(&run.run_phase_error, ReadText)},
                                            {"PublishDetails", Into(&run.publish_details, ReadPublishDetails)},
                                        });
  if (!s.ok()) return s.error();
  return run;
}

}  // namespace zorv::testingclient
