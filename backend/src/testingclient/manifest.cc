/*
 * Turns manifests into ordered JSON values, both for JSON answers and as the tree that YAML is
 * written from. ToValue builds the common part and picks the SpecToJson overload by the type held
 * in the spec variant; the Form passed down settles the few fields on which the outputs differ.
 * Keys keep the order in which they are assigned, so moving a line here moves the key in the
 * output. Optional values are left out when unset, so that a written file stays close to what the
 * user entered.
 */
#include "testingclient/manifest.h"

namespace zorv::testingclient {
namespace {

using Json = nlohmann::ordered_json;

// The forms differ in two places: JSON always has the subject's fromString, and the last form
// leaves out a publish count of 0.
enum class Form { kJson, kYaml, kYamlWithoutZeroCount };

// For plain flags, where false and absent mean the same and false is not written.
void PutIfTrue(Json& object, const char* key, bool value) {
  if (value) object[key] = true;
}

void PutIfNotEmpty(Json& object, const char* key, const std::string& value) {
  if (!value.empty()) object[key] = value;
}

template <typename T>
void PutIfPresent(Json& object, const char* key, const std::optional<T>& value) {
  // Tests presence and not the value: a flag set to false or an empty string is written, unlike
  // with the two helpers above.
  if (value.has_value()) object[key] = *value;
}

Json SubjectToJson(const NatsSubjectInput& subject, Form form) {
  Json out = Json::object();
  // JSON readers find the key even when the subject is empty; in YAML an empty subject leaves it
  // out.
  if (form == Form::kJson || !subject.from_string.empty()) out["fromString"] = subject.from_string;
  PutIfTrue(out, "parseAsTemplate", subject.parse_as_template);
  return out;
}

Json HeadersToJson(const std::vector<Header>& headers) {
  // An array of entries and not an object, so that repeated header keys and their order survive.
  Json out = Json::array();
  for (const Header& header : headers) {
    Json entry = Json::object();
    entry["key"] = header.key;
    entry["value"] = header.value;
    PutIfPresent(entry, "disabled", header.disabled);
    PutIfPresent(entry, "parseKeyAsTemplate", header.parse_key_as_template);
    PutIfPresent(entry, "parseValueAsTemplate", header.parse_value_as_template);
    out.push_back(std::move(entry));
  }
  return out;
}

Json DataToJson(const DataInput& data) {
  Json out = Json::object();
  PutIfPresent(out, "fromString", data.from_string);
  PutIfPresent(out, "fromFile", data.from_file);
  PutIfPresent(out, "parseAsTemplate", data.parse_as_template);
  return out;
}

Json JetStreamToJson(const PublishJetStreamConfig& config) {
  Json out = Json::object();
  out["enabled"] = config.enabled;
  PutIfNotEmpty(out, "expectStream", config.expect_stream);
  PutIfNotEmpty(out, "ttl", config.ttl);
  PutIfNotEmpty(out, "publishMode", config.publish_mode);
  if (config.async.has_value()) {
    // The object is written even when it stays empty: that async was given is itself information,
    // and a max_ack_pending of 0 counts as unset.
    Json async = Json::object();
    if (config.async->max_ack_pending != 0) async["maxAckPending"] = config.async->max_ack_pending;
    out["async"] = std::move(async);
  }
  return out;
}

Json SpecToJson(const PublishSpec& spec, Form form) {
  Json out = Json::object();
  out["subject"] = SubjectToJson(spec.subject, form);
  // A count of 0 is dropped only in kYamlWithoutZeroCount; any other count is written in all three
  // forms.
  if (spec.count != 0 || form != Form::kYamlWithoutZeroCount) out["count"] = spec.count;
  PutIfPresent(out, "sleepBetweenMessages", spec.sleep_between_messages);
  PutIfTrue(out, "useSystemAccount", spec.use_system_account);
  if (spec.jetstream.has_value()) out["jetstream"] = JetStreamToJson(*spec.jetstream);
  PutIfNotEmpty(out, "flush", spec.flush);
  if (!spec.headers.empty()) out["headers"] = HeadersToJson(spec.headers);
  out["data"] = DataToJson(spec.data);
  return out;
}

Json SpecToJson(const RequestSpec& spec, Form form) {
  Json out = Json::object();
  out["subject"] = SubjectToJson(spec.subject, form);
  // Written even when empty, unlike the optional fields around it.
  out["timeout"] = spec.timeout;
  if (!spec.headers.empty()) out["headers"] = HeadersToJson(spec.headers);
  out["data"] = DataToJson(spec.data);
  PutIfTrue(out, "useSystemAccount", spec.use_system_account);
  return out;
}

Json SpecToJson(const SubscribeSpec& spec, Form form) {
  Json out = Json::object();
  out["subject"] = SubjectToJson(spec.subject, form);
  PutIfNotEmpty(out, "queue", spec.queue);
  // Here 0 is left out in every form, whatever the caller chose for the publish count.
  if (spec.max_messages != 0) out["maxMessages"] = spec.max_messages;
  PutIfPresent(out, "sleepBetweenMessages", spec.sleep_between_messages);
  PutIfTrue(out, "useSystemAccount", spec.use_system_account);
  return out;
}

Json InputToJson(const InputDefinition& input) {
  Json out = Json::object();
  PutIfNotEmpty(out, "description", input.description);
  out["type"] = input.type;
  PutIfTrue(out, "required", input.required);
  // A default of null is treated like no default. Other values, false, 0 and "" among them, are
  // written as they are.
  if (input.default_value.has_value() && !input.default_value->is_null()) out["default"] = *input.default_value;
  return out;
}

Json ToValue(const TestingClientManifest& manifest, Form form) {
  Json out = Json::object();
  out["kind"] = manifest.kind;
  out["version"] = manifest.version;
  out["metadata"] = MetadataToJson(manifest.metadata);
  // Manifests without inputs get no key at all, not an empty object.
  if (!manifest.inputs.empty()) {
    Json inputs = Json::object();
    for (const auto& [name, input] : manifest.inputs) inputs[name] = InputToJson(input);
    out["inputs"] = std::move(inputs);
  }
  out["spec"] = std::visit(
      [form](const auto& spec) -> Json {
        // A manifest whose spec was never filled still gets the key, with null, so "spec" is
        // present in every output.
        if constexpr (std::is_same_v<std::decay_t<decltype(spec)>, std::monostate>) {
          return nullptr;
        } else {
          return SpecToJson(spec, form);
        }
      },
      manifest.spec);
  return out;
}

}  // namespace

bool IsValidKind(std::string_view kind) {
  // The comparison is exact, so "publish" is no valid kind.
  return kind == "Publish" || kind == "Subscribe" || kind == "Request" || kind == "Collection";
}

Json MetadataToJson(const Metadata& metadata) {
  Json out = Json::object();
  out["name"] = metadata.name;
  PutIfPresent(out, "description", metadata.description);
  if (!metadata.tags.empty()) out["tags"] = metadata.tags;
  return out;
}

Json ManifestToJson(const TestingClientManifest& manifest) { return ToValue(manifest, Form::kJson); }

Json ManifestToYamlValue(const TestingClientManifest& manifest, ZeroCount zero_count) {
  // The caller's choice about zero counts matters for YAML alone; ManifestToJson always writes the
  // count.
  return ToValue(manifest, zero_count == ZeroCount::kWrite ? Form::kYaml : Form::kYamlWithoutZeroCount);
}

}  // namespace zorv::testingclient
