/*
 * Turns a parsed YAML tree into the typed manifest record. DecodeManifest reads the common fields
 * first, because the kind found there decides which spec reader DecodeSpec runs. Typed reads go
 * through NodeReader, which keeps the first mismatch with its dotted path and lets reading go on.
 * A field that is absent or null leaves its target at the default and is no error. Fields inside
 * the spec use a NodeReader of their own, and a failure in the common part is returned ahead of
 * one found there.
 */
#include "testingclient/manifest_decode.h"

#include <string>

#include "base/ascii.h"
#include "testingclient/yaml_document.h"

namespace zorv::testingclient {
namespace {

// Words for the "got ..." half of a failure message. Whatever is not a mapping, list or null is
// called a scalar, so the methods of NodeReader test IsDefined before they ask.
const char* NodeTypeName(const YAML::Node& node) {
  if (node.IsMap()) return "a mapping";
  if (node.IsSequence()) return "a list";
  if (node.IsNull()) return "null";
  return "a scalar";
}

// Reads fields of mappings and keeps the first failure; later reads still
// fill what they can.
class NodeReader {
 public:
  const base::Status& status() const { return status_; }

  // Only the first call has an effect; later failures are dropped so that the message names the
  // earliest problem. A list given for count reads "cannot decode spec.count: expected an integer,
  // got a list".
  void Fail(const std::string& path, const std::string& message) {
    if (status_.ok())
      status_ = base::Error("cannot decode " + path + ": " + message, base::ErrorKind::kInvalidArgument);
  }

  // The field's node, or an undefined node when parent is not a mapping or
  // lacks the key. Null values count as absent.
  static YAML::Node Field(const YAML::Node& parent, const char* key) {
    YAML::Node child = MapChild(parent, key);
    // Folding null into undefined lets the readers below treat "key:" with no value like a missing
    // key, with a single IsDefined test. Items of a list do not pass through here, so a null item
    // is still a type mismatch.
    if (!child.IsDefined() || child.IsNull()) return YAML::Node(YAML::NodeType::Undefined);
    return child;
  }

  // Returns true only when out was written. An absent node and a mismatch both return false, but
  // only the mismatch records a failure.
  bool Text(const YAML::Node& node, const std::string& path, std::string& out) {
    if (!node.IsDefined()) return false;
    if (!node.IsScalar()) {
      Fail(path, std::string("expected a text, got ") + NodeTypeName(node));
      return false;
    }
    // Scalar() is the text as written, so an unquoted 5 or true is accepted and arrives as "5" or
    // "true".
    out = node.Scalar();
    return true;
  }

  // The result is dropped on purpose of the defaults: when the field is absent or of the wrong
  // type, out keeps the value the caller put there.
  void Text(const YAML::Node& parent, const char* key, const std::string& path, std::string& out) {
    Text(Field(parent, key), Join(path, key), out);
  }

  void OptionalText(const YAML::Node& parent, const char* key, const std::string& path,
                    std::optional<std::string>& out) {
    // Reading into a local keeps out empty unless a text was really found. A written empty string
    // therefore gives an optional holding "", which differs from an absent field.
    std::string value;
    if (Text(Field(parent, key), Join(path, key), value)) out = std::move(value);
  }

  bool Bool(const YAML::Node& node, const std::string& path, bool& out) {
    if (!node.IsDefined()) return false;
    // A mapping or list becomes a JSON null here, which fails the boolean test below, so both
    // kinds of mismatch share one failure path. Since the message names the node's shape, a scalar
    // that is not a boolean is reported as "got a scalar".
    const nlohmann::json value = node.IsScalar() ? ScalarValue(node) : nlohmann::json();
    if (!value.is_boolean()) {
      Fail(path, std::string("expected a boolean, got ") + NodeTypeName(node));
      return false;
    }
    out = value.get<bool>();
    return true;
  }

  void Bool(const YAML::Node& parent, const char* key, const std::string& path, bool& out) {
    Bool(Field(parent, key), Join(path, key), out);
  }

  // Keeps absent apart from a written false. Header and DataInput depend on this, because their
  // absent template flags mean true.
  void OptionalBool(const YAML::Node& parent, const char* key, const std::string& path, std::optional<bool>& out) {
    bool value = false;
    if (Bool(Field(parent, key), Join(path, key), value)) out = value;
  }

  void Int64(const YAML::Node& parent, const char* key, const std::string& path, int64_t& out) {
    const YAML::Node node = Field(parent, key);
    if (!node.IsDefined()) return;
    const nlohmann::json value = node.IsScalar() ? ScalarValue(node) : nlohmann::json();
    // is_number_integer holds for signed and unsigned values alike, so the unsigned case needs its
    // own upper bound: 9223372036854775808 is one above INT64_MAX and would not survive the
    // conversion to int64_t. Floating-point values fail the first test.
    if (!value.is_number_integer() || (value.is_number_unsigned() && value.get<uint64_t>() > INT64_MAX)) {
      Fail(Join(path, key), std::string("expected an integer, got ") + NodeTypeName(node));
      return;
    }
    out = value.get<int64_t>();
  }

  // The field when it is a mapping; records a failure for other values.
  YAML::Node Mapping(const YAML::Node& parent, const char* key, const std::string& path) {
    return ExpectMapping(Field(parent, key), Join(path, key));
  }

  // An undefined node passes through silently, since a missing mapping is not an error at this
  // level. For a wrong type the failure is recorded and an undefined node returned, so reads of
  // its fields find nothing and leave their defaults.
  YAML::Node ExpectMapping(const YAML::Node& node, const std::string& path) {
    if (!node.IsDefined() || node.IsMap()) return node;
    Fail(path, std::string("expected a mapping, got ") + NodeTypeName(node));
    return YAML::Node(YAML::NodeType::Undefined);
  }

  // The list counterpart of Mapping: callers need only test IsDefined before looping, because a
  // value of another type comes back undefined after its failure is recorded.
  YAML::Node Sequence(const YAML::Node& parent, const char* key, const std::string& path) {
    const YAML::Node node = Field(parent, key);
    if (!node.IsDefined() || node.IsSequence()) return node;
    Fail(Join(path, key), std::string("expected a list, got ") + NodeTypeName(node));
    return YAML::Node(YAML::NodeType::Undefined);
  }

  // An empty path stands for the document root, so Join("", "metadata") gives "metadata" while
  // Join("spec", "count") gives "spec.count".
  static std::string Join(const std::string& path, const char* key) { return path.empty() ? key : path + "." + key; }
  // Indexes count from zero: the third header is reported as "spec.headers[2]".
  static std::string Index(const std::string& path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

 private:
  base::Status status_;
};

// When subject is absent or not a mapping, both reads see an undefined node and the result is an
// empty from_string with templates off. The compiled template is not filled here.
NatsSubjectInput ReadSubject(NodeReader& reader, const YAML::Node& spec, const std::string& path) {
  NatsSubjectInput subject;
  const YAML::Node node = reader.Mapping(spec, "subject", path);
  const std::string at = NodeReader::Join(path, "subject");
  reader.Text(node, "fromString", at, subject.from_string);
  reader.Bool(node, "parseAsTemplate", at, subject.parse_as_template);
  return subject;
}

std::vector<Header> ReadHeaders(NodeReader& reader, const YAML::Node& spec, const std::string& path) {
  std::vector<Header> headers;
  const YAML::Node list = reader.Sequence(spec, "headers", path);
  if (!list.IsDefined()) return headers;
  const std::string at = NodeReader::Join(path, "headers");
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string item_path = NodeReader::Index(at, i);
    // An item that is not a mapping records a failure but still yields a default Header below, so
    // positions in the vector match positions in the YAML list. Order and repeated keys are kept
    // as written.
    const YAML::Node item = reader.ExpectMapping(list[i], item_path);
    Header header;
    reader.Text(item, "key", item_path, header.key);
    reader.Text(item, "value", item_path, header.value);
    reader.OptionalBool(item, "disabled", item_path, header.disabled);
    reader.OptionalBool(item, "parseKeyAsTemplate", item_path, header.parse_key_as_template);
    reader.OptionalBool(item, "parseValueAsTemplate", item_path, header.parse_value_as_template);
    headers.push_back(std::move(header));
  }
  return headers;
}

// Both sources are kept if both are written; choosing exactly one is a rule of the schema's oneOf,
// not of this reader. The compiled fields stay null.
DataInput ReadData(NodeReader& reader, const YAML::Node& spec, const std::string& path) {
  DataInput data;
  const YAML::Node node = reader.Mapping(spec, "data", path);
  const std::string at = NodeReader::Join(path, "data");
  reader.OptionalText(node, "fromString", at, data.from_string);
  reader.OptionalText(node, "fromFile", at, data.from_file);
  reader.OptionalBool(node, "parseAsTemplate", at, data.parse_as_template);
  return data;
}

PublishSpec ReadPublish(NodeReader& reader, const YAML::Node& spec) {
  const std::string path = "spec";
  PublishSpec out;
  // Set before any reading so that the Text call for flush further down replaces it only when the
  // document has a value.
  out.flush = kFlushAfterEach;
  out.subject = ReadSubject(reader, spec, path);
  reader.Int64(spec, "count", path, out.count);
  reader.OptionalText(spec, "sleepBetweenMessages", path, out.sleep_between_messages);
  reader.Bool(spec, "useSystemAccount", path, out.use_system_account);
  const YAML::Node jetstream = reader.Mapping(spec, "jetstream", path);
  // The optional is filled whenever the mapping is present, even an empty one, so "jetstream: {}"
  // yields a config with enabled false, while leaving the key out yields nullopt.
  if (jetstream.IsDefined()) {
    const std::string at = path + ".jetstream";
    PublishJetStreamConfig config;
    reader.Bool(jetstream, "enabled", at, config.enabled);
    reader.Text(jetstream, "expectStream", at, config.expect_stream);
    reader.Text(jetstream, "ttl", at, config.ttl);
    reader.Text(jetstream, "publishMode", at, config.publish_mode);
    const YAML::Node async = reader.Mapping(jetstream, "async", at);
    // Follows the same rule one level down: "async: {}" gives a config with max_ack_pending 0, and
    // a missing key leaves config.async empty.
    if (async.IsDefined()) {
      PublishAsyncConfig async_config;
      reader.Int64(async, "maxAckPending", at + ".async", async_config.max_ack_pending);
      config.async = async_config;
    }
    out.jetstream = std::move(config);
  }
  reader.Text(spec, "flush", path, out.flush);
  out.headers = ReadHeaders(reader, spec, path);
  out.data = ReadData(reader, spec, path);
  return out;
}

// The timeout is carried as text and is not parsed as a duration here; an absent one stays the
// empty string.
RequestSpec ReadRequest(NodeReader& reader, const YAML::Node& spec) {
  const std::string path = "spec";
  RequestSpec out;
  out.subject = ReadSubject(reader, spec, path);
  reader.Text(spec, "timeout", path, out.timeout);
  out.headers = ReadHeaders(reader, spec, path);
  out.data = ReadData(reader, spec, path);
  reader.Bool(spec, "useSystemAccount", path, out.use_system_account);
  return out;
}

// An absent maxMessages stays 0 and an absent queue stays empty, so a written 0 or "" cannot be
// told apart from a missing field afterwards.
SubscribeSpec ReadSubscribe(NodeReader& reader, const YAML::Node& spec) {
  const std::string path = "spec";
  SubscribeSpec out;
  out.subject = ReadSubject(reader, spec, path);
  reader.Text(spec, "queue", path, out.queue);
  reader.Int64(spec, "maxMessages", path, out.max_messages);
  reader.OptionalText(spec, "sleepBetweenMessages", path, out.sleep_between_messages);
  reader.Bool(spec, "useSystemAccount", path, out.use_system_account);
  return out;
}

void ReadMetadata(NodeReader& reader, const YAML::Node& root, Metadata& metadata) {
  const YAML::Node node = reader.Mapping(root, "metadata", "");
  reader.Text(node, "name", "metadata", metadata.name);
  reader.OptionalText(node, "description", "metadata", metadata.description);
  const YAML::Node tags = reader.Sequence(node, "tags", "metadata");
  if (!tags.IsDefined()) return;
  for (size_t i = 0; i < tags.size(); ++i) {
    std::string tag;
    // A tag that is not a scalar is skipped, yet the path uses its place in the YAML list. For [a,
    // [b], c] the record gets "a" and "c", and the failure names metadata.tags[1].
    if (reader.Text(tags[i], NodeReader::Index("metadata.tags", i), tag)) metadata.tags.push_back(std::move(tag));
  }
}

void ReadInputs(NodeReader& reader, const YAML::Node& root, std::map<std::string, InputDefinition>& inputs) {
  const YAML::Node node = reader.Mapping(root, "inputs", "");
  if (!node.IsDefined()) return;
  for (const auto& entry : node) {
    // Keys that are not scalars all take the name "null" and so share one entry. The map sorts by
    // name, and a later entry of the same name replaces an earlier one.
    const std::string name = entry.first.IsScalar() ? entry.first.Scalar() : "null";
    const std::string at = "inputs." + name;
    const YAML::Node value = reader.ExpectMapping(entry.second.IsNull() ? YAML::Node() : entry.second, at);
    InputDefinition input;
    reader.Text(value, "description", at, input.description);
    reader.Text(value, "type", at, input.type);
    reader.Bool(value, "required", at, input.required);
    // A default may be any YAML value, so it is converted to JSON instead of being checked against
    // type. Field treats null as absent, which means "default: null" leaves default_value empty.
    const YAML::Node default_node = NodeReader::Field(value, "default");
    if (default_node.IsDefined()) input.default_value = YamlToJson(default_node);
    inputs[name] = std::move(input);
  }
}

base::Status DecodeSpec(NodeReader& reader, const YAML::Node& root, TestingClientManifest& manifest) {
  const YAML::Node spec = reader.Mapping(root, "spec", "");
  const std::string& kind = manifest.kind;
  if (kind == "Publish" || kind == "Request" || kind == "Subscribe") {
    // A fresh reader keeps an earlier failure in the common fields from blocking the record of the
    // first one inside the spec, and makes the wrapped message below speak only of spec fields.
    NodeReader spec_reader;
    // The spec is stored before the status is looked at, so a partly readable spec stays in the
    // manifest even when an error is returned.
    if (kind == "Publish") manifest.spec = ReadPublish(spec_reader, spec);
    if (kind == "Request") manifest.spec = ReadRequest(spec_reader, spec);
    if (kind == "Subscribe") manifest.spec = ReadSubscribe(spec_reader, spec);
    if (!spec_reader.status().ok()) {
      return base::Error::Wrap("failed to decode " + kind + " spec", spec_reader.status().error());
    }
    return base::Ok();
  }
  // The remaining kinds get three different messages, tested from narrow to broad: no kind at all,
  // a kind that IsValidKind accepts but that has no spec reader (Collection), and a name it does
  // not accept.
  if (kind.empty()) return base::Error("config kind is missing or empty", base::ErrorKind::kInvalidArgument);
  if (IsValidKind(kind)) {
    return base::Error("kind " + base::Quote(kind) + " is not a valid manifest kind",
                       base::ErrorKind::kInvalidArgument);
  }
  return base::Error("unrecognized config kind for spec decoding: " + base::Quote(kind),
                     base::ErrorKind::kInvalidArgument);
}

}  // namespace

base::Status DecodeManifest(const YAML::Node& root, TestingClientManifest& manifest) {
  NodeReader reader;
  // An empty document parses as null and is let through; with no fields to read, a fresh manifest
  // then ends in the "kind is missing or empty" error. For a list or plain scalar the failure is
  // recorded before anything else, so it is the one reported.
  if (!root.IsMap() && !root.IsNull()) {
    reader.Fail("manifest", std::string("expected a mapping, got ") + NodeTypeName(root));
  }
  reader.Text(root, "kind", "", manifest.kind);
  reader.Text(root, "version", "", manifest.version);
  ReadMetadata(reader, root, manifest.metadata);
  ReadInputs(reader, root, manifest.inputs);
  // The status of the common fields is taken here, but not acted on until the spec has been
  // decoded, so the caller gets as much of the record as can be read even when an error comes
  // back.
  base::Status base_status = reader.status();
  base::Status spec_status = DecodeSpec(reader, root, manifest);
  if (!base_status.ok()) return base::Error::Wrap("failed to decode base config structure", base_status.error());
  return spec_status;
}

}  // namespace zorv::testingclient
