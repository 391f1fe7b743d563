/*
 * Converts a stream's configuration between the JSON a client sends or sees, the StreamConfigView
 * struct and the JSON the server uses. DecodeStreamConfigView is strict and reports a value of the
 * wrong type, while StreamConfigToView is lenient and falls back to a default or skips the value.
 * Both outgoing forms come from the one template ConfigTo, and TransformFormData adjusts form
 * input held in a view. A new option has to be added to the decoder, the reader, the writer and
 * the two key lists to be carried through everywhere.
 */
#include "stream/config_dto.h"

#include <limits>
#include <utility>

#include "base/ascii.h"
#include "base/json_members.h"
#include "base/rfc3339.h"
#include "httputil/json_decode.h"

namespace zorv::stream {
namespace {

using OJson = nlohmann::ordered_json;
using Json = nlohmann::json;
using httputil::JsonDecoder;

// ---- decoding a request body ----

void IntInRange(JsonDecoder& d, const OJson& object, std::string_view name, const std::string& parent,
                int64_t min, int64_t max, std::string_view expected, int64_t& out) {
  // Starting from out keeps the caller's default for an absent key. That default must lie within
  // min and max, because the failure branch below dereferences the field, and an absent one gives
  // a null pointer.
  int64_t value = out;
  d.Int64(object, name, parent, value);
  // The status is shared by the whole decode, so a failure in an earlier member also ends here and
  // leaves out untouched.
  if (!d.status().ok()) return;
  // For max_msg_size the upper bound is 2147483647, so 3000000000 is refused here instead of
  // wrapping in the caller's cast to 32 bits.
  if (value < min || value > max) {
    d.Fail(JsonDecoder::Path(parent, name), expected, *JsonDecoder::Field(object, name));
    return;
  }
  out = value;
}

// An absent key leaves out as it was. The JSON parser stores a non-negative whole number as
// unsigned, so 5 passes while -1 and 5.0 fail; this also lets values above the int64_t maximum
// through intact.
void Uint64(JsonDecoder& d, const OJson& object, std::string_view name, const std::string& parent,
            uint64_t& out) {
  const OJson* value = JsonDecoder::Field(object, name);
  if (!value) return;
  if (!value->is_number_unsigned()) {
    return d.Fail(JsonDecoder::Path(parent, name), "unsigned 64-bit integer", *value);
  }
  out = value->get<uint64_t>();
}

// Keeps an absent key apart from a zero: absent leaves out unset, 0 sets it to 0. ConfigTo relies
// on the difference, as it shows the zero in the view but leaves it out for the server.
void OptionalInt64(JsonDecoder& d, const OJson& object, std::string_view name, const std::string& parent,
                   std::optional<int64_t>& out) {
  if (!JsonDecoder::Field(object, name)) return;
  int64_t value = 0;
  d.Int64(object, name, parent, value);
  if (d.status().ok()) out = value;
}

// Parsing serves only as a check. The text is stored as it was given, so its offset and fraction
// reach the server unchanged.
void Time(JsonDecoder& d, const OJson& object, std::string_view name, const std::string& parent,
          std::optional<std::string>& out) {
  std::string text;
  if (!JsonDecoder::Field(object, name)) return;
  d.String(object, name, parent, text);
  if (!d.status().ok()) return;
  if (!base::ParseRfc3339(text).ok()) {
    return d.Fail(JsonDecoder::Path(parent, name), "RFC 3339 time", *JsonDecoder::Field(object, name));
  }
  out = text;
}

// A null pointer stands for an absent object and gives nullopt. Any other pointer gives a value,
// even when a member fails to decode, which is why DecodeSource may dereference the result without
// a test.
std::optional<SubjectTransformView> DecodeTransform(JsonDecoder& d, const OJson* object, const std::string& path) {
  if (!object) return std::nullopt;
  SubjectTransformView t;
  d.String(*object, "src", path, t.src);
  d.String(*object, "dest", path, t.dest);
  return t;
}

// Gives nullopt for a null entry, which is no error, and for a value of another type, which is
// recorded in the decoder. Members that fail are recorded there too, so the returned source is
// only good once the caller has found the status ok.
std::optional<StreamSourceView> DecodeSource(JsonDecoder& d, const OJson& object, const std::string& path) {
  if (!d.IsObject(object, path)) return std::nullopt;
  StreamSourceView s;
  d.String(object, "name", path, s.name);
  Uint64(d, object, "opt_start_seq", path, s.opt_start_seq);
  Time(d, object, "opt_start_time", path, s.opt_start_time);
  d.String(object, "filter_subject", path, s.filter_subject);
  if (const OJson* list = d.Array(object, "subject_transforms", path)) {
    for (size_t i = 0; i < list->size(); ++i) {
      const OJson& item = (*list)[i];
      // The index is appended so that an error names the entry at fault, such as
      // subject_transforms[0].
      std::string item_path = JsonDecoder::Path(path, "subject_transforms") + "[" + std::to_string(i) + "]";
      // A null transform is skipped, as the conversion to the server's form does.
      if (d.IsObject(item, item_path)) s.subject_transforms.push_back(*DecodeTransform(d, &item, item_path));
    }
  }
  if (const OJson* ext = d.Object(object, "external", path)) {
    ExternalStreamView e;
    std::string ext_path = JsonDecoder::Path(path, "external");
    d.String(*ext, "api", ext_path, e.api);
    d.String(*ext, "deliver", ext_path, e.deliver);
    s.external = e;
  }
  return s;
}

// Stops at the first value that is not a string. Pairs read before it are already in out, which
// does no harm as DecodeStreamConfigView gives up the whole view on a failed status.
void DecodeMetadata(JsonDecoder& d, const OJson& object, const std::string& parent,
                    std::map<std::string, std::string>& out) {
  const OJson* map = d.Object(object, "metadata", parent);
  if (!map) return;
  std::string path = JsonDecoder::Path(parent, "metadata");
  for (const auto& [key, value] : map->items()) {
    if (!value.is_string()) return d.Fail(path + "." + key, "string", value);
    out[key] = value.get<std::string>();
  }
}

// ---- reading the server's configuration ----

uint64_t U64(const Json& j, const char* key) {
  // Only numbers held as unsigned count, which is how the parser stores non-negative integers. A
  // value put into the JSON from a signed int is held as signed and would read as 0.
  auto it = j.find(key);
  return it != j.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}
// The pointer refers into j and is valid only while j lives unchanged.
const Json* Obj(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_object() ? &*it : nullptr;
}
// Entries that are not strings are dropped and the rest keep their order: [\"a\", 1, \"b\"] gives
// a and b.
std::vector<std::string> Strings(const Json& j, const char* key) {
  std::vector<std::string> out;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return out;
  for (const Json& v : *it) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

// The lenient counterpart of DecodeSource: the start time is taken without parsing it, and an
// empty one counts as unset.
StreamSourceView SourceFromAPI(const Json& s) {
  StreamSourceView v;
  v.name = base::StringMember(s, "name");
  v.opt_start_seq = U64(s, "opt_start_seq");
  std::string start = base::StringMember(s, "opt_start_time");
  if (!start.empty()) v.opt_start_time = start;
  v.filter_subject = base::StringMember(s, "filter_subject");
  if (auto it = s.find("subject_transforms"); it != s.end() && it->is_array()) {
    for (const Json& t : *it) {
      if (t.is_object()) v.subject_transforms.push_back({base::StringMember(t, "src"), base::StringMember(t, "dest")});
    }
  }
  if (const Json* ext = Obj(s, "external"))
    v.external = ExternalStreamView{base::StringMember(*ext, "api"), base::StringMember(*ext, "deliver")};
  return v;
}

// ---- writing ----

// The same source in the view's key order (OJson) or as the server takes it (Json).
template <typename J>
J SourceTo(const StreamSourceView& s) {
  // With OJson the order of these assignments is the order of the keys in the output; Json sorts
  // its keys, so there the order has no effect.
  J j;
  j["name"] = s.name;
  // Zero stands for no start sequence and is left out, so it reads back as the same zero through
  // U64.
  if (s.opt_start_seq != 0) j["opt_start_seq"] = s.opt_start_seq;
  if (s.opt_start_time) j["opt_start_time"] = *s.opt_start_time;
  if (!s.filter_subject.empty()) j["filter_subject"] = s.filter_subject;
  if (!s.subject_transforms.empty()) {
    J list = J::array();
    // The inner braces become a JSON object, since each holds a pair that begins with a string.
    for (const auto& t : s.subject_transforms) list.push_back({{"src", t.src}, {"dest", t.dest}});
    j["subject_transforms"] = std::move(list);
  }
  // Both members are written even when empty, so an external source stays recognisable as one.
  if (s.external) j["external"] = {{"api", s.external->api}, {"deliver", s.external->deliver}};
  return j;
}

// The view as the form shows it (kView: values as given, in the view's key
// order) or as the server takes it (kServer: enumerations normalised, unset
// and zero options left out, max_msg_size and republish.src always present).
enum class Form { kView, kServer };

// Instantiated for OJson with kView and for Json with kServer. The statement order sets the key
// order of the view, so moving a line changes what the client receives.
template <typename J>
J ConfigTo(const StreamConfigView& v, Form form) {
  const bool server = form == Form::kServer;
  // Maps any value outside the known ones to the default. A retention of \"foo\" goes to the
  // server as \"limits\", while the view form shows \"foo\" as it was given.
  auto either = [](bool chosen, const std::string& value, const char* otherwise) {
    return chosen ? value : std::string(otherwise);
  };
  J j;
  j["name"] = v.name;
  if (!v.description.empty()) j["description"] = v.description;
  if (!v.subjects.empty()) j["subjects"] = v.subjects;
  j["retention"] = server ? either(v.retention == "interest" || v.retention == "workqueue", v.retention, "limits")
                          : v.retention;
  j["max_consumers"] = v.max_consumers;
  j["max_msgs_per_subject"] = v.max_msgs_per_subject;
  j["max_msgs"] = v.max_msgs;
  j["max_bytes"] = v.max_bytes;
  j["max_age"] = v.max_age;
  if (server || v.max_msg_size != 0) j["max_msg_size"] = v.max_msg_size;
  j["storage"] = server ? either(v.storage == "memory", v.storage, "file") : v.storage;
  j["discard"] = server ? either(v.discard == "new", v.discard, "old") : v.discard;
  j["num_replicas"] = v.num_replicas;
  // This flag and the other plain ones written under an if appear only when true, in both forms; a
  // missing key stands for false.
  if (v.no_ack) j["no_ack"] = true;
  if (!v.template_owner.empty()) j["template_owner"] = v.template_owner;
  j["duplicate_window"] = v.duplicate_window;
  if (v.placement) {
    J pl;
    pl["cluster"] = v.placement->cluster;
    if (!v.placement->tags.empty()) pl["tags"] = v.placement->tags;
    j["placement"] = std::move(pl);
  }
  if (v.mirror) j["mirror"] = SourceTo<J>(*v.mirror);
  if (!v.sources.empty()) {
    J list = J::array();
    // An empty entry is written as null instead of being skipped, so the other sources keep their
    // positions. StreamConfigToView turns such a null back into an empty entry.
    for (const auto& s : v.sources) list.push_back(s ? SourceTo<J>(*s) : J(nullptr));
    j["sources"] = std::move(list);
  }
  if (v.republish) {
    J r;
    if (server || !v.republish->src.empty()) r["src"] = v.republish->src;
    r["dest"] = v.republish->dest;
    if (v.republish->headers_only) r["headers_only"] = true;
    j["republish"] = std::move(r);
  }
  // These six flags are written in both forms even when false.
  j["sealed"] = v.sealed;
  j["deny_delete"] = v.deny_delete;
  j["deny_purge"] = v.deny_purge;
  j["allow_rollup_hdrs"] = v.allow_rollup_hdrs;
  j["allow_direct"] = v.allow_direct;
  j["mirror_direct"] = v.mirror_direct;
  // The view keeps a flag that was set to false; the server needs only true.
  auto flag = [&](const char* key, const std::optional<bool>& value) {
    if (value && (!server || *value)) j[key] = *value;
  };
  flag("discard_new_per_subject", v.discard_new_per_subject);
  flag("allow_msg_ttl", v.allow_msg_ttl);
  // The server form names a compression only for \"s2\"; another value such as \"none\" is left
  // out. The view form shows any text that is not empty.
  if (server ? v.compression == "s2" : !v.compression.empty()) j["compression"] = v.compression;
  if (v.first_seq != 0) j["first_seq"] = v.first_seq;
  if (v.subject_transform) {
    J t;
    t["src"] = v.subject_transform->src;
    t["dest"] = v.subject_transform->dest;
    j["subject_transform"] = std::move(t);
  }
  // Decides whether an optional number is written. An inactive_threshold of 0 passes for the view
  // but not for the server, and an unset one passes for neither.
  auto set = [&](const std::optional<int64_t>& value) { return value && (!server || *value != 0); };
  // Made an object from the start, so that a view without limits shows {} and not null.
  J limits = J::object();
  if (set(v.consumer_limits.inactive_threshold)) limits["inactive_threshold"] = *v.consumer_limits.inactive_threshold;
  if (set(v.consumer_limits.max_ack_pending)) limits["max_ack_pending"] = *v.consumer_limits.max_ack_pending;
  // The view form always carries consumer_limits; the server form has it only when at least one
  // limit was set. The emptiness test must come before the move.
  if (!server || !limits.empty()) j["consumer_limits"] = std::move(limits);
  if (!v.metadata.empty()) j["metadata"] = v.metadata;
  if (set(v.subject_delete_marker_ttl)) j["subject_delete_marker_ttl"] = *v.subject_delete_marker_ttl;
  if (v.allow_msg_counter) j["allow_msg_counter"] = true;
  if (v.allow_msg_schedules) j["allow_msg_schedules"] = true;
  if (v.allow_atomic_publish) j["allow_atomic_publish"] = true;
  // Works like compression: the server is told only about \"async\", and its default mode goes
  // unnamed.
  if (server ? v.persist_mode == "async" : !v.persist_mode.empty()) j["persist_mode"] = v.persist_mode;
  return j;
}


// One comma-holding entry becomes its trimmed, non-empty pieces.
std::vector<std::string> SplitSingleCommaEntry(std::vector<std::string> list) {
  // Only a list of exactly one entry is split: {\"a, b,,c\"} becomes a, b and c, while {\"a,b\",
  // \"c\"} comes back unchanged. An entry of commas and blanks alone gives an empty list.
  if (list.size() != 1 || list[0].find(',') == std::string::npos) return list;
  std::vector<std::string> pieces;
  // A view into list[0], so list must not be changed while the loop runs; the pieces are copied
  // out as strings.
  std::string_view rest = list[0];
  while (true) {
    size_t comma = rest.find(',');
    // Without a further comma the count is npos and substr takes all that is left. The last piece
    // is therefore handled before the loop ends below.
    std::string_view piece = base::TrimSpace(rest.substr(0, comma));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return pieces;
}

}  // namespace

// Reads the members in turn, with path as the prefix for naming them in errors. A null body is no
// error and gives a view with its defaults; a body of another type fails.
base::Result<StreamConfigView> DecodeStreamConfigView(const OJson& body, const std::string& path) {
  JsonDecoder d;
  StreamConfigView v;
  if (!d.IsObject(body, path.empty() ? "StreamConfigDTO" : path)) {
    // IsObject is false both for null and for a wrong type; the status tells the two apart.
    if (!d.status().ok()) return d.status().error();
    return v;
  }
  const std::string& p = path;
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  d.String(body, "name", p, v.name);
  d.FreeText(body, "description", p, v.description);
  d.StringList(body, "subjects", p, v.subjects);
  d.String(body, "retention", p, v.retention);
  IntInRange(d, body, "max_consumers", p, kMin64, kMax64, "integer", v.max_consumers);
  d.Int64(body, "max_msgs_per_subject", p, v.max_msgs_per_subject);
  d.Int64(body, "max_msgs", p, v.max_msgs);
  d.Int64(body, "max_bytes", p, v.max_bytes);
  d.Int64(body, "max_age", p, v.max_age);
  // IntInRange works on 64 bits, so the value is read into a wider local first. It is stored only
  // when it fits, and otherwise stays 0, so the cast below cannot lose anything.
  int64_t max_msg_size = 0;
  IntInRange(d, body, "max_msg_size", p, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
             "32-bit integer", max_msg_size);
  v.max_msg_size = static_cast<int32_t>(max_msg_size);
  d.String(body, "storage", p, v.storage);
  d.String(body, "discard", p, v.discard);
  d.Int64(body, "num_replicas", p, v.num_replicas);
  d.Bool(body, "no_ack", p, v.no_ack);
  d.String(body, "template_owner", p, v.template_owner);
  d.Int64(body, "duplicate_window", p, v.duplicate_window);
  if (const OJson* placement = d.Object(body, "placement", p)) {
    PlacementView pl;
    std::string pp = JsonDecoder::Path(p, "placement");
    d.String(*placement, "cluster", pp, pl.cluster);
    d.StringList(*placement, "tags", pp, pl.tags);
    v.placement = pl;
  }
  if (const OJson* mirror = d.Object(body, "mirror", p)) {
    v.mirror = DecodeSource(d, *mirror, JsonDecoder::Path(p, "mirror"));
  }
  if (const OJson* sources = d.Array(body, "sources", p)) {
    for (size_t i = 0; i < sources->size(); ++i) {
      // A null entry is kept as an empty optional, so indexes in the view match those in the body.
      v.sources.push_back(
          DecodeSource(d, (*sources)[i], JsonDecoder::Path(p, "sources") + "[" + std::to_string(i) + "]"));
    }
  }
  if (const OJson* republish = d.Object(body, "republish", p)) {
    RePublishView r;
    std::string rp = JsonDecoder::Path(p, "republish");
    d.String(*republish, "src", rp, r.src);
    d.String(*republish, "dest", rp, r.dest);
    d.Bool(*republish, "headers_only", rp, r.headers_only);
    v.republish = r;
  }
  d.Bool(body, "sealed", p, v.sealed);
  d.Bool(body, "deny_delete", p, v.deny_delete);
  d.Bool(body, "deny_purge", p, v.deny_purge);
  d.Bool(body, "allow_rollup_hdrs", p, v.allow_rollup_hdrs);
  d.Bool(body, "allow_direct", p, v.allow_direct);
  d.Bool(body, "mirror_direct", p, v.mirror_direct);
  d.OptionalBool(body, "discard_new_per_subject", p, v.discard_new_per_subject);
  d.OptionalBool(body, "allow_msg_ttl", p, v.allow_msg_ttl);
  d.String(body, "compression", p, v.compression);
  Uint64(d, body, "first_seq", p, v.first_seq);
  // An absent subject_transform arrives as a null pointer, which DecodeTransform turns into an
  // unset optional.
  v.subject_transform =
      DecodeTransform(d, d.Object(body, "subject_transform", p), JsonDecoder::Path(p, "subject_transform"));
  if (const OJson* limits = d.Object(body, "consumer_limits", p)) {
    std::string lp = JsonDecoder::Path(p, "consumer_limits");
    OptionalInt64(d, *limits, "inactive_threshold", lp, v.consumer_limits.inactive_threshold);
    OptionalInt64(d, *limits, "max_ack_pending", lp, v.consumer_limits.max_ack_pending);
  }
  DecodeMetadata(d, body, p, v.metadata);
  OptionalInt64(d, body, "subject_delete_marker_ttl", p, v.subject_delete_marker_ttl);
  d.Bool(body, "allow_msg_counter", p, v.allow_msg_counter);
  d.Bool(body, "allow_msg_schedules", p, v.allow_msg_schedules);
  d.Bool(body, "allow_atomic_publish", p, v.allow_atomic_publish);
  // Read into a local because not every accepted text is stored: \"default\" leaves v.persist_mode
  // at its initial value, the same as a missing key.
  std::string persist;
  d.String(body, "persist_mode", p, persist);
  // The members above are read without looking at the status in between, so this test must come
  // before the view is used or returned. It also lets a type error be reported ahead of an unknown
  // persist mode.
  if (!d.status().ok()) return d.status().error();
  // The comparison is exact, so \"Async\" is refused as unknown.
  if (persist == "async") {
    v.persist_mode = "async";
  } else if (!persist.empty() && persist != "default") {
    return base::Error("cannot decode " + JsonDecoder::Path(p, "persist_mode") + ": unknown persist mode " +
                       base::Quote(persist));
  }
  return v;
}

OJson StreamConfigViewToJSON(const StreamConfigView& v) { return ConfigTo<OJson>(v, Form::kView); }

// Tolerates whatever the configuration holds: a member of an unexpected type reads as absent, and
// no error is returned. Enumerations are normalised as in ConfigTo's server form, so a view built
// here holds only known values for them.
StreamConfigView StreamConfigToView(const Json& c) {
  StreamConfigView v;
  v.name = base::StringMember(c, "name");
  v.description = base::StringMember(c, "description");
  v.subjects = Strings(c, "subjects");
  std::string retention = base::StringMember(c, "retention");
  // An unknown or missing retention becomes \"limits\"; storage and discard below fall back to
  // \"file\" and \"old\" in the same way.
  v.retention = retention == "interest" || retention == "workqueue" ? retention : "limits";
  v.max_consumers = base::NumberMember<int64_t>(c, "max_consumers");
  v.max_msgs_per_subject = base::NumberMember<int64_t>(c, "max_msgs_per_subject");
  v.max_msgs = base::NumberMember<int64_t>(c, "max_msgs");
  v.max_bytes = base::NumberMember<int64_t>(c, "max_bytes");
  v.max_age = base::NumberMember<int64_t>(c, "max_age");
  v.max_msg_size = static_cast<int32_t>(base::NumberMember<int64_t>(c, "max_msg_size"));
  v.storage = base::StringMember(c, "storage") == "memory" ? "memory" : "file";
  v.discard = base::StringMember(c, "discard") == "new" ? "new" : "old";
  v.num_replicas = base::NumberMember<int64_t>(c, "num_replicas");
  v.no_ack = base::BoolMember(c, "no_ack");
  v.template_owner = base::StringMember(c, "template_owner");
  v.duplicate_window = base::NumberMember<int64_t>(c, "duplicate_window");
  if (const Json* pl = Obj(c, "placement"))
    v.placement = PlacementView{base::StringMember(*pl, "cluster"), Strings(*pl, "tags")};
  if (const Json* m = Obj(c, "mirror")) v.mirror = SourceFromAPI(*m);
  if (auto it = c.find("sources"); it != c.end() && it->is_array()) {
    for (const Json& s : *it) {
      // Entries that are not objects keep their place as empty optionals, in contrast to subject
      // transforms, which SourceFromAPI skips.
      v.sources.push_back(s.is_object() ? std::optional<StreamSourceView>(SourceFromAPI(s)) : std::nullopt);
    }
  }
  if (const Json* r = Obj(c, "republish"))
    v.republish =
        RePublishView{base::StringMember(*r, "src"), base::StringMember(*r, "dest"),
                      base::BoolMember(*r, "headers_only")};
  v.sealed = base::BoolMember(c, "sealed");
  v.deny_delete = base::BoolMember(c, "deny_delete");
  v.deny_purge = base::BoolMember(c, "deny_purge");
  v.allow_rollup_hdrs = base::BoolMember(c, "allow_rollup_hdrs");
  v.allow_direct = base::BoolMember(c, "allow_direct");
  v.mirror_direct = base::BoolMember(c, "mirror_direct");
  // Only true is recorded. A false from the server leaves the optional unset, so the view form
  // omits the key, while a false sent by a client is kept by the decoder and shown.
  if (base::BoolMember(c, "discard_new_per_subject")) v.discard_new_per_subject = true;
  if (base::BoolMember(c, "allow_msg_ttl")) v.allow_msg_ttl = true;
  if (base::StringMember(c, "compression") == "s2") v.compression = "s2";
  v.first_seq = U64(c, "first_seq");
  if (const Json* t = Obj(c, "subject_transform"))
    v.subject_transform = SubjectTransformView{base::StringMember(*t, "src"), base::StringMember(*t, "dest")};
  if (const Json* l = Obj(c, "consumer_limits")) {
    // Only a positive value counts as set. Zero and negative numbers leave the optional empty, so
    // the view shows no limit at all instead of a 0; max_ack_pending and the delete marker's time
    // to live follow the same rule.
    if (int64_t t = base::NumberMember<int64_t>(*l, "inactive_threshold"); t > 0) {
      v.consumer_limits.inactive_threshold = t;
    }
    if (int64_t m = base::NumberMember<int64_t>(*l, "max_ack_pending"); m > 0) v.consumer_limits.max_ack_pending = m;
  }
  if (const Json* m = Obj(c, "metadata")) {
    for (const auto& [key, value] : m->items()) {
      // A value that is not a string is passed over here, where DecodeMetadata would refuse the
      // whole body.
      if (value.is_string()) v.metadata[key] = value.get<std::string>();
    }
  }
  if (int64_t ttl = base::NumberMember<int64_t>(c, "subject_delete_marker_ttl"); ttl > 0) {
    v.subject_delete_marker_ttl = ttl;
  }
  v.allow_msg_counter = base::BoolMember(c, "allow_msg_counter");
  v.allow_msg_schedules = base::BoolMember(c, "allow_msg_schedules");
  v.allow_atomic_publish = base::BoolMember(c, "allow_atomic_publish");
  if (base::StringMember(c, "persist_mode") == "async") v.persist_mode = "async";
  return v;
}

// The result is a plain Json with sorted keys; ConfigInServerOrder can rearrange it when the order
// matters.
Json StreamConfigViewToAPIConfig(const StreamConfigView& v) { return ConfigTo<Json>(v, Form::kServer); }

// The list matches the keys ConfigTo can write, so an option added there belongs here as well. The
// returned reference is to a static built on the first call and stays valid afterwards.
const std::vector<std::string>& GovernedConfigKeys() {
  static const std::vector<std::string> keys = {
      "name", "description", "subjects", "retention", "max_consumers", "max_msgs_per_subject", "max_msgs",
      "max_bytes", "max_age", "max_msg_size", "storage", "discard", "num_replicas", "no_ack", "template_owner",
      "duplicate_window", "placement", "mirror", "sources", "republish", "sealed", "deny_delete", "deny_purge",
      "allow_rollup_hdrs", "allow_direct", "mirror_direct", "discard_new_per_subject", "allow_msg_ttl",
      "compression", "first_seq", "subject_transform", "consumer_limits", "metadata",
      "subject_delete_marker_ttl", "allow_msg_counter", "allow_msg_schedules", "allow_atomic_publish",
      "persist_mode"};
  return keys;
}

// Works in two passes: known keys in the order listed, then the remaining ones in the order config
// yields them. An object with name, storage and zeta comes out as name, storage, zeta, so options
// unknown to this list are kept. Only the top level is arranged; nested objects keep the sorted
// order they had.
nlohmann::ordered_json ConfigInServerOrder(const nlohmann::json& config) {
  static const std::vector<std::string> server_order = {
      "name", "description", "subjects", "retention", "max_consumers", "max_msgs", "max_bytes", "max_age",
      "max_msgs_per_subject", "max_msg_size", "discard", "storage", "num_replicas", "no_ack", "template_owner",
      "duplicate_window", "placement", "mirror", "sources", "compression", "first_seq", "subject_transform",
      "republish", "allow_direct", "mirror_direct", "consumer_limits", "sealed", "deny_delete", "deny_purge",
      "allow_rollup_hdrs", "discard_new_per_subject", "metadata", "allow_msg_ttl", "subject_delete_marker_ttl",
      "allow_msg_counter", "allow_atomic_publish", "allow_msg_schedules", "persist_mode"};
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // Anything but an object gives {}, so callers can always treat the result as an object.
  if (!config.is_object()) return out;
  for (const std::string& key : server_order) {
    if (auto it = config.find(key); it != config.end()) out[key] = *it;
  }
  for (const auto& [key, value] : config.items()) {
    // The test keeps keys placed by the first pass from being written a second time.
    if (!out.contains(key)) out[key] = value;
  }
  return out;
}

// Works on its own copy of the view and returns it, so the caller's view changes only if it was
// moved in. Subjects typed into one field, such as \"orders.*, bills.*\", become separate entries.
StreamConfigView TransformFormData(StreamConfigView v) {
  v.subjects = SplitSingleCommaEntry(std::move(v.subjects));
  // A form's zero is taken as no limit, which JetStream expresses as -1. Other values, negative
  // ones included, pass unchanged, and max_age, duplicate_window and num_replicas are not touched.
  for (int64_t* limit : {&v.max_consumers, &v.max_msgs_per_subject, &v.max_msgs, &v.max_bytes}) {
    if (*limit == 0) *limit = -1;
  }
  // Handled apart from the loop because this member is 32 bits wide and cannot be reached through
  // an int64_t pointer.
  if (v.max_msg_size == 0) v.max_msg_size = -1;
  // Clearing it makes the view form leave the key out, as it does for a stream the server reports
  // without compression.
  if (v.compression == "none") v.compression.clear();
  if (v.placement) v.placement->tags = SplitSingleCommaEntry(std::move(v.placement->tags));
  return v;
}

}  // namespace zorv::stream
