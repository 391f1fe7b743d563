/*
 * Translates between the key-value service's types and JSON, in both directions. The functions
 * ending in ToDTO build response objects from service results, and the larger forms are composed
 * from the smaller ones, so a shared field has one place to change. Stored bytes and stop reasons
 * pass through base::ToValidUtf8 on the way out, because a JSON string has to be UTF-8. The Decode
 * functions fill a struct through a JsonDecoder and return it only when the decoder's status is
 * ok.
 */
#include "kv/dto.h"

#include "base/rfc3339.h"
#include "base/utf8.h"
#include "httputil/json_decode.h"

namespace zorv::kv {
namespace {

using httputil::JsonDecoder;

// The caller names the amount field, so one routine serves both rankings: with "bytes" an element
// reads {"bucket_name": "orders", "bytes": 2048}. The order of `stats` is kept.
OrderedJson StatList(const std::vector<BucketStat>& stats, const char* amount_key) {
  OrderedJson list = OrderedJson::array();
  for (const BucketStat& stat : stats) list.push_back({{"bucket_name", stat.bucket_name}, {amount_key, stat.amount}});
  return list;
}

std::string Created(std::chrono::system_clock::time_point created) { return base::FormatRfc3339(created); }

}  // namespace

OrderedJson KVBucketStatsToDTO(const KVBucketStats& stats) {
  return {{"count", stats.count},
          {"values", stats.values},
          {"bytes", stats.bytes},
          {"biggestByBytes", StatList(stats.biggest_by_bytes, "bytes")},
          {"biggestByValues", StatList(stats.biggest_by_values, "values")},
          {"storageStats", {{"memory", stats.memory}, {"file", stats.file}}}};
}

OrderedJson BucketKeysToDTO(const KeysResult& keys) {
  // `searchTotal` is a constant 0; the count goes out as `total`, which can exceed the length of
  // `keys` when the list was cut.
  return {{"keys", keys.keys}, {"all", keys.all}, {"searchTotal", 0}, {"total", keys.total}};
}

OrderedJson KeyValueEntryToKeyValueEntryDTO(const KVValueEntryWithType& typed) {
  const Entry& entry = typed.entry;
  // `size` counts the stored bytes, not the repaired text in `value`, so the two can differ for
  // binary data.
  return {{"key", entry.key},
          {"value", base::ToValidUtf8(entry.value)},
          {"operation", OperationName(entry.operation)},
          {"size", entry.value.size()},
          {"valueIsComplete", true},
          {"language", typed.language},
          {"created", Created(entry.created)},
          {"revision", entry.revision}};
}

OrderedJson KeyValueEntriesResultToDTO(const std::map<std::string, KVValueEntryWithType>& entries) {
  // Starting from an explicit object makes an empty map come out as {"kvs": {}} rather than a
  // null.
  OrderedJson kvs = OrderedJson::object();
  for (const auto& [key, entry] : entries) kvs[key] = KeyValueEntryToKeyValueEntryDTO(entry);
  return {{"kvs", std::move(kvs)}};
}

OrderedJson WatchUpdateEntryToWatchUpdateEntryWithoutValueDTO(const WatchUpdateEntry& entry) {
  return {{"id", entry.id},
          {"key", entry.key},
          {"valueSize", entry.value_size},
          {"revision", entry.revision},
          {"created", Created(entry.created)},
          {"delta", entry.delta},
          {"operation", OperationName(entry.operation)}};
}

OrderedJson WatchUpdateEntryToWatchUpdateEntryDTO(const WatchUpdateEntry& entry) {
  // Starts from the short form and adds to it, so a field added there shows up in both.
  OrderedJson dto = WatchUpdateEntryToWatchUpdateEntryWithoutValueDTO(entry);
  dto["value"] = base::ToValidUtf8(entry.value);
  dto["language"] = entry.language;
  return dto;
}

OrderedJson WatchStateToDTO(const WatchState& state) {
  if (!state.stopped) return {{"status", "resumed"}};
  return {{"status", "stopped"}, {"reason", base::ToValidUtf8(state.reason)}};
}

base::Result<CreateBucketKeyDTO> DecodeCreateBucketKeyDTO(const OrderedJson& body) {
  JsonDecoder decoder;
  CreateBucketKeyDTO dto;
  if (decoder.IsObject(body, "CreateBucketKeyDTO")) {
    decoder.String(body, "key", "", dto.key);
    decoder.FreeText(body, "value", "", dto.value);
  }
  // Checked once after all fields, so a partly filled struct is never returned.
  if (!decoder.status().ok()) return decoder.status().error();
  return dto;
}

base::Result<UpdateBucketKeyDTO> DecodeUpdateBucketKeyDTO(const OrderedJson& body) {
  JsonDecoder decoder;
  UpdateBucketKeyDTO dto;
  if (decoder.IsObject(body, "UpdateBucketKeyDTO")) {
    decoder.String(body, "key", "", dto.key);
    decoder.FreeText(body, "value", "", dto.value);
    decoder.Bool(body, "ensure_revision", "", dto.ensure_revision);
    // Without the field, `revision` keeps its default of 0.
    if (const OrderedJson* revision = JsonDecoder::Field(body, "revision")) {
      // Two branches because the JSON library stores integers as signed or unsigned: 7 is accepted
      // in either form, while -1, 7.0 and "7" end in Fail.
      if (revision->is_number_unsigned()) {
        dto.revision = revision->get<uint64_t>();
      } else if (revision->is_number_integer() && revision->get<int64_t>() >= 0) {
        dto.revision = static_cast<uint64_t>(revision->get<int64_t>());
      } else {
        decoder.Fail("revision", "unsigned integer", *revision);
      }
    }
  }
  if (!decoder.status().ok()) return decoder.status().error();
  return dto;
}

}  // namespace zorv::kv
