// A stream configuration as one Terraform "jetstream_stream" resource.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "stream/config_dto.h"

namespace zorv::stream {

inline constexpr char kTerraformProviderVersion[] = "v0.2.1";

struct TerraformSubjectTransform {
  std::string source;
  std::string destination;
};

struct TerraformSource {
  std::string name;
  std::optional<uint64_t> start_seq;
  std::string start_time;
  std::string filter_subject;
  std::optional<TerraformSubjectTransform> subject_transform;
  std::optional<ExternalStreamView> external;
};

struct TerraformRepublish {
  std::string source;
  std::string destination;
  bool headers_only = false;
};

// Durations in whole seconds.
struct TerraformTemplateData {
  std::string name;
  std::vector<std::string> subjects;
  std::string storage;
  std::string description;
  std::optional<int64_t> max_age;
  std::optional<int64_t> max_bytes;
  std::optional<int64_t> max_msgs;
  std::optional<int64_t> max_msgs_per_subject;
  std::optional<int32_t> max_msg_size;
  std::optional<int64_t> max_consumers;
  std::optional<int64_t> replicas;
  std::string retention;
  std::string discard;
  std::optional<int64_t> duplicate_window;
  std::string compression;
  std::optional<bool> ack;
  bool discard_new_per_subject = false;
  bool mirror_direct = false;
  bool deny_delete = false;
  bool deny_purge = false;
  bool allow_direct = false;
  bool allow_rollup = false;
  std::string placement_cluster;
  std::vector<std::string> placement_tags;
  std::optional<int64_t> max_ack_pending;
  std::optional<int64_t> inactive_threshold;
  std::optional<std::map<std::string, std::string>> metadata;
  std::optional<TerraformSubjectTransform> subject_transform;
  std::optional<TerraformRepublish> republish;
  std::optional<TerraformSource> mirror;
  std::vector<TerraformSource> sources;
};

// The template's values from the view (used as it comes, not normalised).
base::Result<TerraformTemplateData> PrepareTerraformData(const StreamConfigView& view);

// The resource text. Every quoted value is escaped for HCL: quotes,
// backslashes and control characters get a backslash, and "${" and "%{"
// are written "$${" and "%%{", so no value can add configuration or an
// interpolation.
std::string RenderTerraformConfig(const TerraformTemplateData& data);

struct TerraformConfig {
  std::string config;
  std::string provider_version;
};

base::Result<TerraformConfig> GenerateTerraformConfig(const StreamConfigView& view);

}  // namespace zorv::stream
