/*
 * Takes a bucket's settings from a request body to the stream configuration that NATS stores.
 * DecodeBucketConfigDTO checks the types of the fields and keeps sizes and durations as text. One
 * of two converters then parses those texts into a KeyValueConfig: the create one treats only
 * empty texts as unset, the preview one also blank texts, and they differ in size parsers and
 * error wording. PrepareKeyValueConfig validates the result, fills in defaults and writes the
 * stream's JSON.
 */
#include "kv/bucket_config.h"

#include <limits>

#include "base/ascii.h"
#include "httputil/json_decode.h"
#include "base/duration_parse.h"
#include "kv/names.h"
#include "kv/size_text.h"

namespace zorv::kv {
namespace {

using httputil::JsonDecoder;
using std::chrono::nanoseconds;

// The limit is the largest int32, 2147483647, one byte less than 2 GiB, because max_value_size is
// held in 32 bits. Both converters compare against it before they narrow the number.
constexpr int64_t kMaxValueSize = std::numeric_limits<int32_t>::max();
constexpr char kValueSizeTooLarge[] = "max value size exceeds maximum allowed value of 2GB";
constexpr nanoseconds kDefaultDuplicateWindow = std::chrono::minutes(2);

// Appends the items of a list field to out; without a list, out stays as it was. A null item
// becomes an empty string, so positions are kept. An item of another type is reported under its
// index, such as "tags[1]", and the loop goes on; the caller learns of it from the decoder's
// status.
void StringList(JsonDecoder& decoder, const OrderedJson& object, std::string_view name,
                std::vector<std::string>& out) {
  const OrderedJson* list = decoder.Array(object, name, "");
  if (!list) return;
  for (size_t i = 0; i < list->size(); ++i) {
    const OrderedJson& item = (*list)[i];
    if (item.is_null()) {
      out.emplace_back();
    } else if (item.is_string()) {
      decoder.RefuseControlCharacters(std::string(name) + "[" + std::to_string(i) + "]",
                                      item.get_ref<const std::string&>());
      out.push_back(item.get<std::string>());
    } else {
      decoder.Fail(std::string(name) + "[" + std::to_string(i) + "]", "string", item);
    }
  }
}

bool Blank(const std::string& text) { return base::TrimSpace(text).empty(); }

StreamSource SourceNamed(const std::string& bucket) {
  StreamSource source;
  source.name = StreamName(bucket);
  return source;
}

StreamSource MirrorOf(const BucketConfigDTO& dto) {
  StreamSource mirror = SourceNamed(dto.mirror_name);
  if (!dto.mirror_domain.empty()) mirror.domain = dto.mirror_domain;
  return mirror;
}

base::Status SetMaxValueSize(KeyValueConfig& config, int64_t size) {
  if (size > kMaxValueSize) return base::Error(kValueSizeTooLarge, base::ErrorKind::kInvalidArgument);
  config.max_value_size = static_cast<int32_t>(size);
  return base::Ok();
}

// Writes optional parts only when they are set. An explicit external API prefix wins; otherwise a
// domain is turned into one, so the domain "hub" gives "$JS.hub.API". With neither, "external" is
// left out and the source is looked for in the same JetStream domain.
OrderedJson SourceToJSON(const StreamSource& source) {
  OrderedJson json = {{"name", source.name}};
  if (source.start_time) json["opt_start_time"] = *source.start_time;
  if (!source.transforms.empty()) {
    OrderedJson transforms = OrderedJson::array();
    for (const auto& t : source.transforms) transforms.push_back({{"src", t.source}, {"dest", t.destination}});
    json["subject_transforms"] = std::move(transforms);
  }
  std::string api = source.external_api;
  if (api.empty() && !source.domain.empty()) api = "$JS." + source.domain + ".API";
  if (!api.empty()) json["external"] = {{"api", api}};
  return json;
}

}  // namespace

base::Result<BucketConfigDTO> DecodeBucketConfigDTO(const OrderedJson& body) {
  JsonDecoder decoder;
  BucketConfigDTO dto;
  // A body that is not an object but leaves the status fine yields a DTO with its default values
  // rather than an error.
  if (!decoder.IsObject(body, "BucketConfigDTO")) {
    if (!decoder.status().ok()) return decoder.status().error();
    return dto;
  }
  decoder.String(body, "bucket", "", dto.bucket);
  decoder.FreeText(body, "description", "", dto.description);
  // Read into 64 bits first, so the range can be checked before the narrowing below; cast
  // directly, 256 would turn into 0 and pass as unset.
  int64_t history = 0;
  decoder.Int64(body, "history", "", history);
  // This check and the one on storage return at once, ahead of failures the decoder has noted,
  // whose status is read only after the last field.
  if (history < 0 || history > 255) {
    return base::Error("cannot decode history: expected 8-bit unsigned integer, got " + std::to_string(history),
                       base::ErrorKind::kInvalidArgument);
  }
  dto.history = static_cast<uint8_t>(history);
  decoder.Int64(body, "replicas", "", dto.replicas);
  if (const OrderedJson* storage = JsonDecoder::Field(body, "storage")) {
    // A value that is not a string is compared by its JSON text, so the number 5 becomes "5",
    // fails the comparison and is quoted in the error. A missing field leaves the DTO's default.
    const std::string text = storage->is_string() ? storage->get<std::string>() : storage->dump();
    if (text != "file" && text != "memory") {
      return base::Error("nats: can not unmarshal " + base::Quote(storage->is_string() ? text : storage->dump()),
                         base::ErrorKind::kInvalidArgument);
    }
    dto.storage = text;
  }
  decoder.String(body, "max_bucket_size", "", dto.max_bucket_size);
  decoder.String(body, "cluster", "", dto.cluster);
  decoder.String(body, "ttl", "", dto.ttl);
  decoder.String(body, "limit_marker_ttl", "", dto.limit_marker_ttl);
  decoder.String(body, "max_value_size", "", dto.max_value_size);
  StringList(decoder, body, "tags", dto.tags);
  decoder.Bool(body, "compression", "", dto.compression);
  // The map is created even for an empty object, which keeps "given but empty" apart from "not
  // given". Entries that are not strings are reported and skipped.
  if (const OrderedJson* metadata = decoder.Object(body, "metadata", "")) {
    dto.metadata.emplace();
    for (const auto& [key, value] : metadata->items()) {
      if (!value.is_string()) {
        decoder.Fail("metadata." + key, "string", value);
        continue;
      }
      (*dto.metadata)[key] = value.get<std::string>();
    }
  }
  decoder.String(body, "republish_source", "", dto.republish_source);
  decoder.String(body, "republish_destination", "", dto.republish_destination);
  decoder.Bool(body, "republish_headers", "", dto.republish_headers);
  decoder.String(body, "mirror_name", "", dto.mirror_name);
  decoder.String(body, "mirror_domain", "", dto.mirror_domain);
  StringList(decoder, body, "sources", dto.sources);
  if (!decoder.status().ok()) return decoder.status().error();
  return dto;
}

// Stops at the first text that cannot be parsed and wraps the parser's error with the name of the
// setting. No size given means max_bytes of -1, no limit. Placement is always set here, even with
// an empty cluster and no tags, so the stream's JSON always has a placement object on this path.
base::Result<KeyValueConfig> KeyValueConfigForCreate(const BucketConfigDTO& dto) {
  KeyValueConfig config;
  config.bucket = dto.bucket;
  config.description = dto.description;
  config.history = dto.history;
  config.replicas = dto.replicas;
  config.storage = dto.storage;
  config.max_bytes = -1;
  config.placement = Placement{dto.cluster, {}};
  if (!dto.max_bucket_size.empty()) {
    auto bytes = ParseStringAsBytes(dto.max_bucket_size);
    if (!bytes.ok()) return base::Error::Wrap("invalid max bucket size", bytes.error());
    config.max_bytes = *bytes;
  }
  if (!dto.ttl.empty()) {
    auto ttl = base::ParseDuration(dto.ttl);
    if (!ttl.ok()) return base::Error::Wrap("invalid TTL '" + dto.ttl + "'", ttl.error());
    config.ttl = *ttl;
  }
  if (!dto.limit_marker_ttl.empty()) {
    auto ttl = base::ParseDuration(dto.limit_marker_ttl);
    if (!ttl.ok()) return base::Error::Wrap("invalid LimitMarkerTTL '" + dto.limit_marker_ttl + "'", ttl.error());
    config.limit_marker_ttl = *ttl;
  }
  if (!dto.max_value_size.empty()) {
    auto bytes = ParseStringAsBytes(dto.max_value_size);
    if (!bytes.ok()) return base::Error::Wrap("invalid max value size", bytes.error());
    if (base::Status set = SetMaxValueSize(config, *bytes); !set.ok()) return set.error();
  }
  if (!dto.tags.empty()) config.placement->tags = dto.tags;
  config.compression = dto.compression;
  if (dto.metadata && !dto.metadata->empty()) config.metadata = dto.metadata;
  // Republishing needs both subjects; with only one given it is left out without an error.
  if (!dto.republish_source.empty() && !dto.republish_destination.empty()) {
    config.republish = RePublish{dto.republish_source, dto.republish_destination, dto.republish_headers};
  }
  if (!dto.mirror_name.empty()) config.mirror = MirrorOf(dto);
  for (const auto& source : dto.sources) config.sources.push_back(SourceNamed(source));
  return config;
}

// The preview counterpart of KeyValueConfigForCreate. Unlike there, placement is set only when a
// cluster or tags are given, and empty metadata is kept as it is. Current may be null; when it is
// not, only its "metadata" object is read.
base::Result<KeyValueConfig> KeyValueConfigForPreview(const BucketConfigDTO& dto, const nlohmann::json* current) {
  KeyValueConfig config;
  config.bucket = dto.bucket;
  config.description = dto.description;
  config.history = dto.history;
  config.replicas = dto.replicas;
  config.storage = dto.storage;
  config.compression = dto.compression;
  config.metadata = dto.metadata;
  if (!Blank(dto.cluster) || !dto.tags.empty()) config.placement = Placement{dto.cluster, dto.tags};
  if (!Blank(dto.republish_source) && !Blank(dto.republish_destination)) {
    config.republish = RePublish{dto.republish_source, dto.republish_destination, dto.republish_headers};
  }
  for (const auto& source : dto.sources) config.sources.push_back(SourceNamed(source));
  if (!dto.mirror_name.empty()) config.mirror = MirrorOf(dto);
  if (!Blank(dto.max_bucket_size)) {
    auto bytes = ParseByteSize(dto.max_bucket_size);
    if (!bytes.ok()) return base::Error::Wrap("failed to parse max bucket size", bytes.error());
    config.max_bytes = static_cast<int64_t>(*bytes);
  }
  if (!Blank(dto.max_value_size)) {
    auto bytes = ParseByteSize(dto.max_value_size);
    if (!bytes.ok()) return base::Error::Wrap("failed to parse max value size", bytes.error());
    // The parsed size is unsigned, so the limit is cast to the same type; the comparison must come
    // before the cast to 32 bits.
    if (*bytes > static_cast<uint64_t>(kMaxValueSize)) {
      return base::Error(kValueSizeTooLarge, base::ErrorKind::kInvalidArgument);
    }
    config.max_value_size = static_cast<int32_t>(*bytes);
  }
  if (!Blank(dto.ttl)) {
    auto ttl = base::ParseDuration(dto.ttl);
    if (!ttl.ok()) return base::Error::Wrap("failed to parse ttl", ttl.error());
    config.ttl = *ttl;
  }
  if (!Blank(dto.limit_marker_ttl)) {
    auto ttl = base::ParseDuration(dto.limit_marker_ttl);
    if (!ttl.ok()) return base::Error::Wrap("failed to parse limit marker ttl", ttl.error());
    config.limit_marker_ttl = *ttl;
  }
  if (current != nullptr) {
    auto metadata = current->find("metadata");
    if (metadata != current->end() && metadata->is_object()) {
      for (const auto& [key, value] : metadata->items()) {
        // Carries over the string entries of the current metadata whose key starts with "_nats.",
        // a prefix NATS reserves for itself. Without them the preview would show those entries as
        // removed. They are copied last, so they replace an entry of the same name from the
        // request.
        if (key.size() > 5 && key.rfind("_nats.", 0) == 0 && value.is_string()) {
          if (!config.metadata) config.metadata.emplace();
          (*config.metadata)[key] = value.get<std::string>();
        }
      }
    }
  }
  return config;
}

// Takes the configuration by value because it fills in defaults and rewrites source names on its
// own copy. It only builds the JSON and creates no stream. The bucket name is checked first, so a
// bad name costs no account request.
base::Result<OrderedJson> PrepareKeyValueConfig(const AccountInfoFn& account_info, KeyValueConfig config) {
  if (base::Status valid = ValidateBucketName(config.bucket); !valid.ok()) return valid.error();
  // Only a failure matters here: without account information the call ends before anything is
  // built.
  if (auto info = account_info(); !info.ok()) return info.error();
  // Zero stands for unset and becomes 1, so the accepted range is 1 to 64. Decoding lets values up
  // to 255 through; 65 to 255 are refused here.
  if (config.history == 0) config.history = 1;
  if (config.history > 64) {
    return base::Error("nats: history limited to a max of 64", base::ErrorKind::kInvalidArgument);
  }
  if (config.limit_marker_ttl.count() != 0) {
    auto info = account_info();
    if (!info.ok()) return info.error();
    // A reply without the field counts as level 0 and is refused, as limit markers need API level
    // 1 or higher.
    const nlohmann::json level = info->value(nlohmann::json::json_pointer("/api/level"), nlohmann::json(0));
    if (!level.is_number() || level.get<int64_t>() < 1) {
      return base::Error("nats: limit marker TTLs not supported by server", base::ErrorKind::kFailedPrecondition);
    }
  }
  // The window in which repeated messages are recognised must not be longer than the messages
  // live, or the server refuses the stream. A TTL of 30 seconds gives 30 seconds; a TTL of an
  // hour, or none (0), gives the default of 2 minutes.
  const nanoseconds duplicate_window =
      config.ttl.count() > 0 && config.ttl < kDefaultDuplicateWindow ? config.ttl : kDefaultDuplicateWindow;

  OrderedJson stream;
  stream["name"] = StreamName(config.bucket);
  if (!config.description.empty()) stream["description"] = config.description;
  // A mirror takes its messages from another stream, and NATS does not let it listen on subjects
  // of its own.
  if (!config.mirror) stream["subjects"] = {BucketSubjects(config.bucket)};
  stream["retention"] = "limits";
  stream["max_consumers"] = -1;
  stream["max_msgs"] = -1;
  // Zero means unset and is written as -1, the server's value for no limit; max_msg_size below
  // follows the same rule.
  stream["max_bytes"] = config.max_bytes == 0 ? -1 : config.max_bytes;
  stream["discard"] = "new";
  // Durations are written as whole nanoseconds, the unit NATS expects; a max_age of 0 means
  // messages do not expire.
  stream["max_age"] = config.ttl.count();
  stream["max_msgs_per_subject"] = config.history;
  stream["max_msg_size"] = config.max_value_size == 0 ? -1 : config.max_value_size;
  stream["storage"] = config.storage;
  stream["num_replicas"] = config.replicas == 0 ? 1 : config.replicas;
  stream["duplicate_window"] = duplicate_window.count();
  if (config.placement) {
    OrderedJson placement = {{"cluster", config.placement->cluster}};
    if (!config.placement->tags.empty()) placement["tags"] = config.placement->tags;
    stream["placement"] = std::move(placement);
  }
  // A mirror takes precedence: when one is set, the sources are not written at all.
  if (config.mirror) {
    StreamSource mirror = *config.mirror;
    // The name may be a bucket's or already that of its stream. The bucket part is validated in
    // both cases, and only a plain bucket name is converted, so a stream name is not converted
    // twice.
    if (base::Status valid = ValidateBucketName(BucketOfStream(mirror.name)); !valid.ok()) return valid.error();
    if (!IsBucketStream(mirror.name)) mirror.name = StreamName(mirror.name);
    stream["mirror"] = SourceToJSON(mirror);
  } else if (!config.sources.empty()) {
    OrderedJson sources = OrderedJson::array();
    for (StreamSource& source : config.sources) {
      std::string source_bucket = BucketOfStream(source.name);
      if (base::Status valid = ValidateBucketName(source_bucket); !valid.ok()) return valid.error();
      if (!IsBucketStream(source.name)) source.name = StreamName(source.name);
      // Maps the source's subjects to this bucket's, so that keys copied from bucket "a" into "b"
      // are found under "b". This replaces transforms the source already has. They are kept only
      // for a source with an external API and the same bucket name, whose subjects already match.
      if (source.external_api.empty() || source_bucket != config.bucket) {
        source.transforms = {{BucketSubjects(source_bucket), BucketSubjects(config.bucket)}};
      }
      sources.push_back(SourceToJSON(source));
    }
    stream["sources"] = std::move(sources);
  }
  stream["sealed"] = false;
  // Single messages cannot be deleted, but purging stays allowed. Rollup headers must be allowed
  // too, since purging a key writes a marker that replaces its earlier messages.
  stream["deny_delete"] = true;
  stream["deny_purge"] = false;
  stream["allow_rollup_hdrs"] = true;
  stream["compression"] = config.compression ? "s2" : "none";
  if (config.republish) {
    OrderedJson republish = {{"src", config.republish->source}, {"dest", config.republish->destination}};
    if (config.republish->headers_only) republish["headers_only"] = true;
    stream["republish"] = std::move(republish);
  }
  // Direct reads can be answered by any replica, not just the leader; mirror_direct lets a mirror
  // answer them for its origin, so it is set only for mirrors.
  stream["allow_direct"] = true;
  stream["mirror_direct"] = config.mirror.has_value();
  if (config.metadata && !config.metadata->empty()) stream["metadata"] = *config.metadata;
  // The same condition as the level check above, so these two fields reach only a server that
  // passed it.
  if (config.limit_marker_ttl.count() != 0) {
    stream["allow_msg_ttl"] = true;
    stream["subject_delete_marker_ttl"] = config.limit_marker_ttl.count();
  }
  return stream;
}

}  // namespace zorv::kv
