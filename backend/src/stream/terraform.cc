/*
 * Turns a stream configuration view into Terraform text in two steps. PrepareTerraformData reduces
 * the view to the values worth writing and leaves unset or unlimited ones empty;
 * RenderTerraformConfig then prints what is there through a Writer that appends line by line.
 * Preparing fails when the start time of the mirror or of a source does not parse, while rendering
 * has no failure path. The order of the attributes is the order of the calls in the renderer.
 */
#include "stream/terraform.h"

#include <cstdio>
#include <string_view>

#include "base/rfc3339.h"

namespace zorv::stream {
namespace {

// Division drops the fraction, so 1500000000 gives 1. Zero and negative durations give no value,
// and the renderer then leaves the attribute out.
std::optional<int64_t> WholeSeconds(int64_t nanoseconds) {
  if (nanoseconds <= 0) return std::nullopt;
  return nanoseconds / 1000000000;
}

// Both 0 and -1 count as no limit and give no value. Other negative numbers are passed on
// unchanged.
template <typename T>
std::optional<T> UnlessUnlimited(T value) {
  if (value == 0 || value == -1) return std::nullopt;
  return value;
}

// "2024-03-01T16:00:00.5+02:00" -> "2024-03-01T16:00:00+02:00": whole
// seconds in the zone the text gave.
base::Result<std::string> WholeSecondTime(const std::string& text) {
  // Parsing serves only as a check; the result is cut from the text itself, which keeps the zone
  // as it was written. The fixed positions below depend on this check: the date and time fill the
  // first 19 characters and a zone follows.
  if (auto parsed = base::ParseRfc3339(text); !parsed.ok()) return parsed.error();
  std::string out = text.substr(0, 19);
  // Index 10 is the separator between date and time, written as T whatever form the parser
  // accepted.
  out[10] = 'T';
  // The search starts after the seconds so that the hyphens in the date are not taken for an
  // offset. In the example above it passes over .5 and stops at the plus sign.
  size_t zone = text.find_first_of("Zz+-", 19);
  std::string offset = text.substr(zone);
  out += offset == "z" ? "Z" : offset;
  return out;
}

// Serves the mirror and the sources alike. A start sequence of 0 means that none was set.
base::Result<TerraformSource> PrepareSource(const StreamSourceView& s) {
  TerraformSource t;
  t.name = s.name;
  t.filter_subject = s.filter_subject;
  if (s.opt_start_seq != 0) t.start_seq = s.opt_start_seq;
  if (s.opt_start_time) {
    auto time = WholeSecondTime(*s.opt_start_time);
    if (!time.ok()) return time.error();
    t.start_time = *time;
  }
  // The template holds one transform per source, so the first is taken and later ones do not reach
  // the output.
  if (!s.subject_transforms.empty()) {
    t.subject_transform = TerraformSubjectTransform{s.subject_transforms[0].src, s.subject_transforms[0].dest};
  }
  t.external = s.external;
  return t;
}

// An HCL string literal.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The sign is doubled only directly before an opening brace: ${a} becomes $${a}, while $5
    // stays as it is.
    const bool template_start = (c == '$' || c == '%') && i + 1 < text.size() && text[i + 1] == '{';
    if (template_start) {
      out += c;
      out += c;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      // Bytes from 0x80 up pass through unchanged, which keeps UTF-8 text intact. The cast to
      // unsigned in the test above keeps them out of the control character branch on platforms
      // where char is signed.
      out += c;
    }
  }
  return out + "\"";
}

// An empty list gives [], and the items a and b give ["a", "b"].
std::string QuotedList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += Quoted(items[i]);
  }
  return out + "]";
}

// Collects the output and adds text exactly as given, so quoting is up to the caller.
class Writer {
 public:
  void Line(int indent, std::string_view text) {
    out_.append(static_cast<size_t>(indent), ' ');
    out_ += text;
    out_ += '\n';
  }
  // The value must already be an HCL expression: a result of Quoted or QuotedList, or a bare
  // number or boolean.
  void Attr(int indent, std::string_view key, const std::string& value) {
    Line(indent, std::string(key) + " = " + value);
  }
  // Moves the text out, so it is called once, after the last line.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Writes no block when the transform is absent or both of its sides are empty. With one side
// empty, the block holds just the other line.
void WriteTransform(Writer& w, int indent, const std::optional<TerraformSubjectTransform>& t) {
  if (!t || (t->source.empty() && t->destination.empty())) return;
  w.Line(indent, "subject_transform {");
  if (!t->source.empty()) w.Line(indent + 2, "source      = " + Quoted(t->source));
  if (!t->destination.empty()) w.Line(indent + 2, "destination = " + Quoted(t->destination));
  w.Line(indent, "}");
}

// The name is written even when empty, and the other attributes only when they have a value. An
// external block is opened whenever external is set, even if both of its texts are empty.
void WriteSource(Writer& w, std::string_view block, const TerraformSource& s) {
  w.Line(2, std::string(block) + " {");
  w.Attr(4, "name", Quoted(s.name));
  if (s.start_seq) w.Attr(4, "start_seq", std::to_string(*s.start_seq));
  if (!s.start_time.empty()) w.Attr(4, "start_time", Quoted(s.start_time));
  if (!s.filter_subject.empty()) w.Attr(4, "filter_subject", Quoted(s.filter_subject));
  WriteTransform(w, 4, s.subject_transform);
  if (s.external) {
    w.Line(4, "external {");
    if (!s.external->api.empty()) w.Attr(6, "api", Quoted(s.external->api));
    if (!s.external->deliver.empty()) w.Attr(6, "deliver", Quoted(s.external->deliver));
    w.Line(4, "}");
  }
  w.Line(2, "}");
}

// Presence decides, not the number: a value of 0 that is set would be written.
template <typename T>
void Number(Writer& w, std::string_view key, const std::optional<T>& value) {
  if (value) w.Attr(2, key, std::to_string(*value));
}

void Text(Writer& w, std::string_view key, const std::string& value) {
  if (!value.empty()) w.Attr(2, key, Quoted(value));
}

// False is left out, so these attributes appear only as true.
void Flag(Writer& w, std::string_view key, bool value) {
  if (value) w.Attr(2, key, "true");
}

}  // namespace

base::Result<TerraformTemplateData> PrepareTerraformData(const StreamConfigView& v) {
  TerraformTemplateData d;
  d.max_age = WholeSeconds(v.max_age);
  d.duplicate_window = WholeSeconds(v.duplicate_window);
  if (v.consumer_limits.inactive_threshold) d.inactive_threshold = WholeSeconds(*v.consumer_limits.inactive_threshold);
  d.max_ack_pending = v.consumer_limits.max_ack_pending;
  d.max_bytes = UnlessUnlimited(v.max_bytes);
  d.max_msgs = UnlessUnlimited(v.max_msgs);
  d.max_msgs_per_subject = UnlessUnlimited(v.max_msgs_per_subject);
  d.max_msg_size = UnlessUnlimited(v.max_msg_size);
  d.max_consumers = UnlessUnlimited(v.max_consumers);
  d.replicas = UnlessUnlimited(v.num_replicas);
  // ack is either false or absent, never true, and the renderer relies on that.
  if (v.no_ack) d.ack = false;
  d.discard_new_per_subject = v.discard_new_per_subject.value_or(false);
  d.mirror_direct = v.mirror_direct;
  d.deny_delete = v.deny_delete;
  d.deny_purge = v.deny_purge;
  d.allow_direct = v.allow_direct;
  d.allow_rollup = v.allow_rollup_hdrs;
  d.name = v.name;
  d.subjects = v.subjects;
  d.storage = v.storage;
  d.description = v.description;
  d.retention = v.retention;
  d.discard = v.discard;
  d.compression = v.compression;
  if (v.placement) {
    d.placement_cluster = v.placement->cluster;
    d.placement_tags = v.placement->tags;
  }
  std::map<std::string, std::string> metadata;
  for (const auto& [key, value] : v.metadata) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // _nats.level is dropped, a_nats.b is kept.
    if (key.rfind("_nats.", 0) != 0) metadata[key] = value;
  }
  // When no key is left, metadata stays absent and no empty block is written.
  if (!metadata.empty()) d.metadata = std::move(metadata);
  if (v.subject_transform && (!v.subject_transform->src.empty() || !v.subject_transform->dest.empty())) {
    d.subject_transform = TerraformSubjectTransform{v.subject_transform->src, v.subject_transform->dest};
  }
  if (v.republish) d.republish = TerraformRepublish{v.republish->src, v.republish->dest, v.republish->headers_only};
  if (v.mirror) {
    auto mirror = PrepareSource(*v.mirror);
    if (!mirror.ok()) return mirror.error();
    d.mirror = *mirror;
  }
  // A null source entry has nothing to write and is left out.
  for (const auto& source : v.sources) {
    if (!source) continue;
    auto prepared = PrepareSource(*source);
    if (!prepared.ok()) return prepared.error();
    d.sources.push_back(*prepared);
  }
  return d;
}

std::string RenderTerraformConfig(const TerraformTemplateData& d) {
  Writer w;
  w.Line(0, "resource \"jetstream_stream\" " + Quoted(d.name) + " {");
  // The first lines go through Line rather than Attr so that padding can line up their equals
  // signs. name and subjects are written even when empty.
  w.Line(2, "name     = " + Quoted(d.name));
  w.Line(2, "subjects = " + QuotedList(d.subjects));
  if (!d.storage.empty()) w.Line(2, "storage  = " + Quoted(d.storage));
  Text(w, "description", d.description);
  Number(w, "max_age", d.max_age);
  Number(w, "max_bytes", d.max_bytes);
  Number(w, "max_msgs", d.max_msgs);
  Number(w, "max_msgs_per_subject", d.max_msgs_per_subject);
  Number(w, "max_msg_size", d.max_msg_size);
  Number(w, "max_consumers", d.max_consumers);
  Number(w, "replicas", d.replicas);
  Text(w, "retention", d.retention);
  Text(w, "discard", d.discard);
  Number(w, "duplicate_window", d.duplicate_window);
  Text(w, "compression", d.compression);
  // This asks whether ack has a value, not what the value is, since preparing sets it to false or
  // not at all.
  if (d.ack) w.Attr(2, "ack", "false");
  Flag(w, "discard_new_per_subject", d.discard_new_per_subject);
  Flag(w, "mirror_direct", d.mirror_direct);
  Flag(w, "deny_delete", d.deny_delete);
  Flag(w, "deny_purge", d.deny_purge);
  Flag(w, "allow_direct", d.allow_direct);
  Flag(w, "allow_rollup_hdrs", d.allow_rollup);
  Text(w, "placement_cluster", d.placement_cluster);
  if (!d.placement_tags.empty()) w.Attr(2, "placement_tags", QuotedList(d.placement_tags));
  Number(w, "max_ack_pending", d.max_ack_pending);
  Number(w, "inactive_threshold", d.inactive_threshold);
  if (d.metadata) {
    w.Line(2, "metadata = {");
    for (const auto& [key, value] : *d.metadata) w.Line(4, Quoted(key) + " = " + Quoted(value));
    w.Line(2, "}");
  }
  WriteTransform(w, 2, d.subject_transform);
  // headers_only does not count by itself: without a source or a destination, nothing of the
  // republish settings is written.
  if (d.republish && (!d.republish->source.empty() || !d.republish->destination.empty())) {
    Text(w, "republish_source", d.republish->source);
    Text(w, "republish_destination", d.republish->destination);
    Flag(w, "republish_headers_only", d.republish->headers_only);
  }
  if (d.mirror) WriteSource(w, "mirror", *d.mirror);
  for (const TerraformSource& source : d.sources) WriteSource(w, "source", source);
  w.Line(0, "}");
  return w.Take();
}

base::Result<TerraformConfig> GenerateTerraformConfig(const StreamConfigView& view) {
  auto data = PrepareTerraformData(view);
  if (!data.ok()) return base::Error::Wrap("failed to render terraform config", data.error());
  return TerraformConfig{RenderTerraformConfig(*data), kTerraformProviderVersion};
}

}  // namespace zorv::stream
