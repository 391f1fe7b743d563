// The typed records a manifest decodes into. A manifest is a YAML file of a
// collection that describes one test scenario: its kind, name and a
// kind-specific spec. Only Publish, Request and Subscribe decode; the other
// kinds the schema knows are checked and never run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "template/engine.h"

namespace zorv::testingclient {

inline constexpr std::string_view kManifestVersion = "manifest.testingclient.zorv/v1";
inline constexpr std::string_view kFlushAfterEach = "afterEach";
inline constexpr std::string_view kFlushAfterAll = "afterAll";

// A compiled template field: the parsed template, a text without actions,
// or nothing (the field is not a template or was not compiled).
using CompiledTemplate = std::shared_ptr<const tmpl::ExecutableTemplate>;

struct Metadata {
  std::string name;
  std::optional<std::string> description;
  std::vector<std::string> tags;
};

struct InputDefinition {
  std::string description;
  std::string type;
  bool required = false;
  std::optional<nlohmann::json> default_value;
};

struct NatsSubjectInput {
  std::string from_string;
  bool parse_as_template = false;
  CompiledTemplate compiled_from_string;
};

struct Header {
  std::string key;
  std::string value;
  std::optional<bool> disabled;
  std::optional<bool> parse_key_as_template;    // absent means true
  std::optional<bool> parse_value_as_template;  // absent means true
  CompiledTemplate compiled_key;
  CompiledTemplate compiled_value;
};

struct DataInput {
  std::optional<std::string> from_string;
  std::optional<std::string> from_file;
  std::optional<bool> parse_as_template;  // absent means true
  CompiledTemplate compiled_from_string;
  CompiledTemplate compiled_from_file;
  CompiledTemplate compiled_file_content;  // left for the runner to fill

  bool ShouldParseAsTemplate() const { return !parse_as_template.has_value() || *parse_as_template; }
};

struct PublishAsyncConfig {
  int64_t max_ack_pending = 0;
};

struct PublishJetStreamConfig {
  bool enabled = false;
  std::string expect_stream;
  std::string ttl;
  std::string publish_mode;  // "sync" or "async"
  std::optional<PublishAsyncConfig> async;
};

struct PublishSpec {
  NatsSubjectInput subject;
  int64_t count = 0;  // 0: the runner publishes one message
  std::optional<std::string> sleep_between_messages;
  bool use_system_account = false;
  std::optional<PublishJetStreamConfig> jetstream;
  std::string flush;  // decoding sets kFlushAfterEach when absent
  std::vector<Header> headers;
  DataInput data;
};

struct RequestSpec {
  NatsSubjectInput subject;
  std::string timeout;
  std::vector<Header> headers;
  DataInput data;
  bool use_system_account = false;
};

struct SubscribeSpec {
  NatsSubjectInput subject;
  std::string queue;
  int64_t max_messages = 0;
  std::optional<std::string> sleep_between_messages;
  bool use_system_account = false;
};

// monostate: a kind without a decoded spec.
using ManifestSpec = std::variant<std::monostate, PublishSpec, RequestSpec, SubscribeSpec>;

struct TestingClientManifest {
  std::string kind;
  std::string version;
  Metadata metadata;
  std::map<std::string, InputDefinition> inputs;
  ManifestSpec spec;
  // The collection folder the manifest was validated against; never written.
  std::string base_path;

  const PublishSpec* publish() const { return std::get_if<PublishSpec>(&spec); }
  const RequestSpec* request() const { return std::get_if<RequestSpec>(&spec); }
  const SubscribeSpec* subscribe() const { return std::get_if<SubscribeSpec>(&spec); }
};

// Kinds a manifest record may name: Publish, Subscribe, Request and
// Collection.
bool IsValidKind(std::string_view kind);

// The record as the API writes it (a subject's fromString always written).
nlohmann::ordered_json ManifestToJson(const TestingClientManifest& manifest);
// Whether a publish count of 0 (absent in the text) is written. A written
// "count: 0" fails the schema, so manifests saved after validation leave it
// out; the empty manifests made for editing carry it as a placeholder.
enum class ZeroCount { kWrite, kOmit };

// The record as a YAML document is written (an empty fromString left out).
nlohmann::ordered_json ManifestToYamlValue(const TestingClientManifest& manifest,
                                           ZeroCount zero_count = ZeroCount::kWrite);
nlohmann::ordered_json MetadataToJson(const Metadata& metadata);

}  // namespace zorv::testingclient
