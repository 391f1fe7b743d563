/*
 * Translates consumer configurations between the server's JSON and the view's JSON, and builds the
 * views of consumer state from the server's answers. One table of fields drives both directions:
 * ConsumerConfigToDTO walks it through WireToView, ConsumerConfigDTOToAPIConfig walks it through
 * ConfigReader, and KeepFieldsTheViewLacks uses it to tell which wire keys the view covers.
 * Reading the server's JSON is lenient, so a missing value becomes a default or is left out, while
 * a request body with a wrong type is refused. Decoding records failures in a JsonDecoder, whose
 * status has to be checked before the result is used.
 */
#include "stream/consumer_dto.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

#include "base/json_members.h"
#include "base/rfc3339.h"
#include "httputil/json_decode.h"
#include "natsutil/duration.h"

namespace zorv::stream {
namespace {

using httputil::JsonDecoder;

// kText is a name or a subject (no control characters); kFreeText any text.
enum class Kind { kText, kFreeText, kAckPolicy, kDeliverPolicy, kReplayPolicy, kInt, kUint, kBool, kTextList,
                  kIntList, kTextMap, kTime };

// One row serves both directions, so a new row makes a key readable, writable and known to
// KeepFieldsTheViewLacks at once. The two keys differ for paused_until, which is pause_until on
// the wire.
struct Field {
  const char* view_key;
  const char* wire_key;
  Kind kind;
  // Integers honour this flag in both directions. Policies are written whatever it says, and
  // unsigned numbers, booleans, times, lists and maps ignore it.
  bool always = false;  // written even when empty or zero
};

// ConsumerConfigDTO in its key order.
constexpr Field kConfigFields[] = {
    {"description", "description", Kind::kFreeText},
    {"ack_policy", "ack_policy", Kind::kAckPolicy, true},
    {"ack_wait", "ack_wait", Kind::kInt},
    {"deliver_policy", "deliver_policy", Kind::kDeliverPolicy, true},
    {"deliver_subject", "deliver_subject", Kind::kText},
    {"deliver_group", "deliver_group", Kind::kText},
    {"durable_name", "durable_name", Kind::kText},
    {"name", "name", Kind::kText},
    {"filter_subject", "filter_subject", Kind::kText},
    {"filter_subjects", "filter_subjects", Kind::kTextList},
    {"flow_control", "flow_control", Kind::kBool},
    {"idle_heartbeat", "idle_heartbeat", Kind::kInt},
    {"max_ack_pending", "max_ack_pending", Kind::kInt},
    {"max_deliver", "max_deliver", Kind::kInt},
    {"backoff", "backoff", Kind::kIntList},
    {"max_waiting", "max_waiting", Kind::kInt},
    {"opt_start_seq", "opt_start_seq", Kind::kUint},
    {"opt_start_time", "opt_start_time", Kind::kTime},
    {"rate_limit_bps", "rate_limit_bps", Kind::kUint},
    {"replay_policy", "replay_policy", Kind::kReplayPolicy, true},
    {"sample_freq", "sample_freq", Kind::kText},
    {"headers_only", "headers_only", Kind::kBool},
    {"max_batch", "max_batch", Kind::kInt},
    {"max_expires", "max_expires", Kind::kInt},
    {"max_bytes", "max_bytes", Kind::kInt},
    {"inactive_threshold", "inactive_threshold", Kind::kInt},
    {"num_replicas", "num_replicas", Kind::kInt, true},
    {"mem_storage", "mem_storage", Kind::kBool},
    {"direct", "direct", Kind::kBool},
    {"metadata", "metadata", Kind::kTextMap},
    {"paused_until", "pause_until", Kind::kTime},
};

// One policy value: its wire text, display text and the texts accepted on
// input (compared exactly).
struct PolicyValue {
  std::string_view wire;
  std::string_view display;
  // The spelling without spaces, such as "ByStartTime". The display text "By Start Time" is not
  // matched on input, so it would end up as the fallback.
  std::string_view accepted_pascal;
};

// The initializer_list refers to its elements without owning them. A Policy should therefore stay
// a namespace-scope constant like the three below, whose element arrays live as long as the
// program.
struct Policy {
  std::initializer_list<PolicyValue> values;
  std::string_view fallback_wire;     // every other input text; unknown wire value in forms
  std::string_view unknown_display;
};

const Policy kAckPolicy{{{"none", "None", "None"}, {"all", "All", "All"}, {"explicit", "Explicit", "Explicit"}},
                        "explicit",
                        "Unknown Acknowledgement Policy"};
const Policy kDeliverPolicy{{{"all", "All", "All"},
                             {"last", "Last", "Last"},
                             {"new", "New", "New"},
                             {"by_start_sequence", "By Start Sequence", "ByStartSequence"},
                             {"by_start_time", "By Start Time", "ByStartTime"},
                             {"last_per_subject", "Last Per Subject", "LastPerSubject"}},
                            "all",
                            "Unknown Deliver Policy"};
const Policy kReplayPolicy{{{"instant", "Instant", "Instant"}, {"original", "Original", "Original"}},
                           "instant",
                           "Unknown Replay Policy"};

// Any kind other than the first two gives the replay policy, so callers must pass one of the three
// policy kinds.
const Policy& PolicyOf(Kind kind) {
  if (kind == Kind::kAckPolicy) return kAckPolicy;
  if (kind == Kind::kDeliverPolicy) return kDeliverPolicy;
  return kReplayPolicy;
}

// The comparison is case-sensitive: for the ack policy "Explicit" and "explicit" both give
// "explicit", and "ALL" falls back to "explicit" too. An absent field arrives as empty text and
// gets the fallback the same way, so this step does not fail.
std::string PolicyFromInput(const Policy& policy, std::string_view text) {
  for (const PolicyValue& value : policy.values) {
    if (text == value.wire || text == value.accepted_pascal) return std::string(value.wire);
  }
  return std::string(policy.fallback_wire);
}

// A missing, non-string or unknown wire value matches no entry. Without an ack_policy the display
// form says "Unknown Acknowledgement Policy", while the form text is "explicit", a value that
// PolicyFromInput accepts when it is sent back.
std::string PolicyToView(const Policy& policy, const WireJson* wire, PolicyTexts texts) {
  const std::string text = wire && wire->is_string() ? wire->get<std::string>() : "";
  for (const PolicyValue& value : policy.values) {
    if (text == value.wire) return std::string(texts == PolicyTexts::kDisplay ? value.display : value.wire);
  }
  return std::string(texts == PolicyTexts::kDisplay ? policy.unknown_display : policy.fallback_wire);
}

// Folds three cases into nullptr: not an object, key absent, value null. Otherwise the pointer
// leads into the object itself, so it must not be used after the object is gone or changed.
const WireJson* Find(const WireJson& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// The server writes an unset time as year 1. Comparing just the prefix makes
// "0001-01-01T00:00:00Z" count as unset whatever fraction or zone follows the seconds.
bool IsZeroTime(std::string_view text) { return text.empty() || text.rfind("0001-01-01T00:00:00", 0) == 0; }

// The wire value as the view writes it; null when it is to be left out.
ViewJson WireToView(const Field& field, const WireJson* wire, PolicyTexts texts) {
  switch (field.kind) {
    case Kind::kAckPolicy:
    case Kind::kDeliverPolicy:
    case Kind::kReplayPolicy:
      return PolicyToView(PolicyOf(field.kind), wire, texts);
    case Kind::kText:
    case Kind::kFreeText: {
      std::string text = wire && wire->is_string() ? wire->get<std::string>() : "";
      return text.empty() && !field.always ? ViewJson() : ViewJson(text);
    }
    case Kind::kTime: {
      std::string text = wire && wire->is_string() ? wire->get<std::string>() : "";
      return IsZeroTime(text) ? ViewJson() : ViewJson(text);
    }
    // is_number_integer also holds for numbers stored as unsigned, which is how the parser stores
    // 3. A max_deliver of 0 is left out and -1 is kept, while a num_replicas of 0 is shown because
    // its row is marked always.
    case Kind::kInt: {
      int64_t n = wire && wire->is_number_integer() ? wire->get<int64_t>() : 0;
      return n == 0 && !field.always ? ViewJson() : ViewJson(n);
    }
    // The parser stores non-negative integers as unsigned, so parsed JSON passes this test. A
    // value put into the JSON by code as a signed int would be taken for 0 and left out.
    case Kind::kUint: {
      uint64_t n = wire && wire->is_number_unsigned() ? wire->get<uint64_t>() : 0;
      return n == 0 ? ViewJson() : ViewJson(n);
    }
    case Kind::kBool:
      return wire && wire->is_boolean() && wire->get<bool>() ? ViewJson(true) : ViewJson();
    // Elements are copied as they stand, without a type check; an empty list or map is left out
    // like an absent one.
    case Kind::kTextList:
    case Kind::kIntList:
    case Kind::kTextMap:
      return wire && !wire->empty() && (wire->is_array() || wire->is_object()) ? ViewJson(*wire) : ViewJson();
  }
  return ViewJson();
}

// Reads one field after another into a wire object, sharing one decoder between them. Read returns
// nothing, so the caller checks status() after the last field; on failure the wire object may be
// half filled and must be dropped.
class ConfigReader {
 public:
  explicit ConfigReader(const std::string& path) : path_(path) {}

  // Sets the wire key from the view field; empty values stay out unless
  // the field is always written.
  void Read(const ViewJson& dto, const Field& field, WireJson& wire) {
    const ViewJson* value = JsonDecoder::Field(dto, field.view_key);
    const std::string path = JsonDecoder::Path(path_, field.view_key);
    switch (field.kind) {
      case Kind::kAckPolicy:
      case Kind::kDeliverPolicy:
      case Kind::kReplayPolicy: {
        std::string text;
        decoder_.String(dto, field.view_key, path_, text);
        // Written even for an absent field, so that a decoded configuration names all three
        // policies explicitly.
        wire[field.wire_key] = PolicyFromInput(PolicyOf(field.kind), text);
        return;
      }
      case Kind::kText:
      case Kind::kFreeText: {
        std::string text;
        if (field.kind == Kind::kText) {
          decoder_.String(dto, field.view_key, path_, text);
        } else {
          decoder_.FreeText(dto, field.view_key, path_, text);
        }
        if (!text.empty()) wire[field.wire_key] = text;
        return;
      }
      case Kind::kTime: {
        std::string text;
        decoder_.String(dto, field.view_key, path_, text);
        // Empty text means no time was given. A failed status also ends the step here, before the
        // text is parsed as a time.
        if (text.empty() || !decoder_.status().ok()) return;
        // Text that is not empty was read from this field, so value is not null when it is
        // dereferenced for the error.
        if (!base::ParseRfc3339(text).ok()) return decoder_.Fail(path, "RFC 3339 time", *value);
        // The time is checked but stored in the user's own spelling, so its offset and fraction
        // stay as given.
        wire[field.wire_key] = text;
        return;
      }
      case Kind::kInt: {
        int64_t n = 0;
        decoder_.Int64(dto, field.view_key, path_, n);
        // An explicit 0 and an absent field look the same from here on: max_deliver stays out in
        // both cases, num_replicas is written as 0.
        if (n != 0 || field.always) wire[field.wire_key] = n;
        return;
      }
      case Kind::kUint: {
        if (!value) return;
        if (!value->is_number_unsigned()) {
          // A zero stored as signed, which is how "-0" parses, counts as not set. Values such as
          // -5 or 1.5 go on to the failure below.
          if (value->is_number_integer() && value->get<int64_t>() == 0) return;
          return decoder_.Fail(path, "unsigned integer", *value);
        }
        if (uint64_t n = value->get<uint64_t>(); n != 0) wire[field.wire_key] = n;
        return;
      }
      case Kind::kBool: {
        bool b = false;
        decoder_.Bool(dto, field.view_key, path_, b);
        if (b) wire[field.wire_key] = true;
        return;
      }
      case Kind::kTextList:
      case Kind::kIntList:
        return ReadList(dto, field, wire);
      case Kind::kTextMap:
        return ReadMap(dto, field, wire);
    }
  }

  const base::Status& status() const { return decoder_.status(); }

 private:
  // Keeps the items in their given order. The first item of a wrong type ends the reading with its
  // index in the path, as in config.backoff[1], and the key is then not set.
  void ReadList(const ViewJson& dto, const Field& field, WireJson& wire) {
    const ViewJson* list = decoder_.Array(dto, field.view_key, path_);
    if (!list) return;
    WireJson out = WireJson::array();
    for (size_t i = 0; i < list->size(); ++i) {
      const ViewJson& item = (*list)[i];
      const std::string path = JsonDecoder::Path(path_, field.view_key) + "[" + std::to_string(i) + "]";
      if (field.kind == Kind::kTextList) {
        if (!item.is_string()) return decoder_.Fail(path, "string", item);
        // This call does not end the loop; a refusal shows in the decoder's status, which the
        // caller checks after all fields.
        decoder_.RefuseControlCharacters(path, item.get_ref<const std::string&>());
        out.push_back(item.get<std::string>());
      } else {
        if (!item.is_number_integer()) return decoder_.Fail(path, "integer", item);
        // A number above 9223372036854775807 is stored as unsigned, and get<int64_t> would wrap
        // it: 9223372036854775808 would turn into the lowest negative value.
        if (item.is_number_unsigned() && item.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
          return decoder_.Fail(path, "64-bit integer", item);
        }
        out.push_back(item.get<int64_t>());
      }
    }
    if (!out.empty()) wire[field.wire_key] = out;
  }

  // Accepts string values only and names the offending key in the error, as in
  // config.metadata.team for a number under "team". An empty map leaves the key out.
  void ReadMap(const ViewJson& dto, const Field& field, WireJson& wire) {
    const ViewJson* map = decoder_.Object(dto, field.view_key, path_);
    if (!map) return;
    WireJson out = WireJson::object();
    for (const auto& [key, item] : map->items()) {
      if (!item.is_string()) return decoder_.Fail(JsonDecoder::Path(path_, field.view_key) + "." + key, "string", item);
      out[key] = item.get<std::string>();
    }
    if (!out.empty()) wire[field.wire_key] = out;
  }

  std::string path_;
  JsonDecoder decoder_;
};

// A missing sequence still gives both counters as 0, so clients find the two keys in any case;
// last_active appears when the server sent it as text.
ViewJson SequenceToDTO(const WireJson* sequence) {
  ViewJson out;
  const WireJson empty = WireJson::object();
  const WireJson& s = sequence && sequence->is_object() ? *sequence : empty;
  const WireJson* consumer_seq = Find(s, "consumer_seq");
  const WireJson* stream_seq = Find(s, "stream_seq");
  out["consumer_seq"] = consumer_seq && consumer_seq->is_number_unsigned() ? consumer_seq->get<uint64_t>() : 0;
  out["stream_seq"] = stream_seq && stream_seq->is_number_unsigned() ? stream_seq->get<uint64_t>() : 0;
  const WireJson* last_active = Find(s, "last_active");
  if (last_active && last_active->is_string()) out["last_active"] = last_active->get<std::string>();
  return out;
}

// Like TextOf below, works on any JSON value because Find answers nullptr for non-objects; the
// default is 0 here and empty text there.
int64_t IntOf(const WireJson& object, std::string_view key) {
  const WireJson* value = Find(object, key);
  return value && value->is_number_integer() ? value->get<int64_t>() : 0;
}

std::string TextOf(const WireJson& object, std::string_view key) {
  const WireJson* value = Find(object, key);
  return value && value->is_string() ? value->get<std::string>() : "";
}

// Name, leader and replicas are left out when empty. Each peer, by contrast, has its name, current
// and active written even if the server gave none, while offline and lag appear only when true or
// non-zero.
ViewJson ClusterToDTO(const WireJson& cluster) {
  ViewJson out = ViewJson::object();
  if (std::string name = TextOf(cluster, "name"); !name.empty()) out["name"] = name;
  if (std::string leader = TextOf(cluster, "leader"); !leader.empty()) out["leader"] = leader;
  const WireJson* replicas = Find(cluster, "replicas");
  if (replicas && replicas->is_array() && !replicas->empty()) {
    ViewJson list = ViewJson::array();
    for (const WireJson& peer : *replicas) {
      ViewJson p;
      p["name"] = TextOf(peer, "name");
      const WireJson* current = Find(peer, "current");
      p["current"] = current && current->is_boolean() && current->get<bool>();
      const WireJson* offline = Find(peer, "offline");
      if (offline && offline->is_boolean() && offline->get<bool>()) p["offline"] = true;
      // The number becomes readable text, and the same text goes out under both active and
      // active_string.
      const std::string active = natsutil::HumanizeDuration(IntOf(peer, "active"));
      p["active"] = active;
      p["active_string"] = active;
      const WireJson* lag = Find(peer, "lag");
      if (lag && lag->is_number_unsigned() && lag->get<uint64_t>() != 0) p["lag"] = lag->get<uint64_t>();
      list.push_back(p);
    }
    out["replicas"] = list;
  }
  return out;
}

}  // namespace

// ordered_json keeps insertion order, so the order of the table's rows is the key order of the
// answer. A null from WireToView means the key is skipped.
ViewJson ConsumerConfigToDTO(const WireJson& config, PolicyTexts texts) {
  ViewJson out = ViewJson::object();
  for (const Field& field : kConfigFields) {
    ViewJson value = WireToView(field, Find(config, field.wire_key), texts);
    if (!value.is_null()) out[field.view_key] = std::move(value);
  }
  return out;
}

// A dto that is no object but raises no failure, such as the null passed for an absent config, is
// read as an empty one. The result is then ack_policy "explicit", deliver_policy "all",
// replay_policy "instant" and num_replicas 0, with no other keys.
base::Result<WireJson> ConsumerConfigDTOToAPIConfig(const ViewJson& dto, const std::string& path) {
  JsonDecoder decoder;
  const ViewJson empty = ViewJson::object();
  if (!decoder.IsObject(dto, path) && !decoder.status().ok()) return decoder.status().error();
  WireJson wire = WireJson::object();
  ConfigReader reader(path);
  for (const Field& field : kConfigFields) reader.Read(dto.is_object() ? dto : empty, field, wire);
  if (!reader.status().ok()) return reader.status().error();
  return wire;
}

// Both sides are wire JSON, so wire keys are compared. A key the view covers is not copied even
// when `to` lacks it, since the user may have cleared it: from max_deliver 5 and priority_groups,
// an empty `to` receives priority_groups alone.
void KeepFieldsTheViewLacks(const WireJson& from, WireJson& to) {
  if (!from.is_object() || !to.is_object()) return;
  for (const auto& item : from.items()) {
    const std::string& key = item.key();
    const bool in_view = std::any_of(std::begin(kConfigFields), std::end(kConfigFields),
                                     [&key](const Field& field) { return key == field.wire_key; });
    if (!in_view && !to.contains(key)) to[key] = item.value();
  }
}

std::string ConsumerNameOf(const WireJson& config) {
  std::string name = base::StringMember(config, "name");
  return name.empty() ? base::StringMember(config, "durable_name") : name;
}

// Missing names and counts go out as empty text and 0, whereas cluster and push_bound are left out
// when there is nothing to tell.
ViewJson ConsumerInfoToDTO(const WireJson& info) {
  ViewJson out;
  out["stream_name"] = TextOf(info, "stream_name");
  out["name"] = TextOf(info, "name");
  out["created"] = TextOf(info, "created");
  out["delivered"] = SequenceToDTO(Find(info, "delivered"));
  out["ack_floor"] = SequenceToDTO(Find(info, "ack_floor"));
  out["num_ack_pending"] = IntOf(info, "num_ack_pending");
  out["num_redelivered"] = IntOf(info, "num_redelivered");
  out["num_waiting"] = IntOf(info, "num_waiting");
  const WireJson* pending = Find(info, "num_pending");
  // Read as unsigned rather than through IntOf, so counts above the signed 64-bit range keep their
  // value.
  out["num_pending"] = pending && pending->is_number_unsigned() ? pending->get<uint64_t>() : 0;
  if (const WireJson* cluster = Find(info, "cluster"); cluster && cluster->is_object()) {
    out["cluster"] = ClusterToDTO(*cluster);
  }
  const WireJson* push_bound = Find(info, "push_bound");
  if (push_bound && push_bound->is_boolean() && push_bound->get<bool>()) out["push_bound"] = true;
  return out;
}

ViewJson ConsumerToDTO(const WireJson& config, const WireJson& info) {
  ViewJson out;
  // A consumer with a deliver subject is a push consumer; without one, clients fetch the messages
  // themselves.
  out["mode"] = TextOf(config, "deliver_subject").empty() ? "Pull" : "Push";
  out["config"] = ConsumerConfigToDTO(config, PolicyTexts::kDisplay);
  out["state"] = ConsumerInfoToDTO(info);
  return out;
}

base::Result<ConsumerConfigRequest> DecodeConsumerConfigRequest(const ViewJson& body) {
  JsonDecoder decoder;
  if (!decoder.IsObject(body, "body")) {
    if (!decoder.status().ok()) return decoder.status().error();
  }
  const ViewJson* config = body.is_object() ? JsonDecoder::Field(body, "config") : nullptr;
  // The path argument makes errors name the field as the client wrote it, for example
  // config.max_deliver.
  auto wire = ConsumerConfigDTOToAPIConfig(config ? *config : ViewJson(), "config");
  if (!wire.ok()) return wire.error();
  return ConsumerConfigRequest{std::move(wire.value())};
}

base::Result<std::string> DecodeConsumerDuplicateRequest(const ViewJson& body) {
  JsonDecoder decoder;
  std::string new_name;
  if (decoder.IsObject(body, "body")) decoder.String(body, "new_name", "", new_name);
  if (!decoder.status().ok()) return decoder.status().error();
  // An absent new_name comes back as empty text and not as an error, so callers have to expect it.
  return new_name;
}

base::Result<std::optional<std::chrono::system_clock::time_point>> DecodePauseRequest(const ViewJson& body) {
  JsonDecoder decoder;
  std::string text;
  if (decoder.IsObject(body, "body")) decoder.String(body, "pause_until", "", text);
  if (!decoder.status().ok()) return decoder.status().error();
  // Has to come before the parse, because empty text is no RFC 3339 time and would turn an absent
  // pause_until into an error.
  if (text.empty()) return std::optional<std::chrono::system_clock::time_point>();
  auto time = base::ParseRfc3339(text);
  if (!time.ok()) return base::Error::Wrap("cannot decode pause_until", time.error());
  return std::optional<std::chrono::system_clock::time_point>(*time);
}

}  // namespace zorv::stream
