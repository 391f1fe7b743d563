/*
 * Turns HTTP requests on key-value buckets into KVService calls and sends back JSON, a bare status
 * or an error. Each handler here takes its names from the path, checks the body or query where it
 * reads one, and then calls the service. AddRoutes ties the handlers to methods and paths. The
 * handlers keep no state between requests: a running watch lives in the service and is found again
 * by the activity ID its start returned. A helper that was given the response writer and fails has
 * already answered, so its caller just returns.
 */
#include "kv/routes.h"

#include <utility>

#include "base/uuid.h"
#include "feature/subject_names.h"
#include "httputil/json_decode.h"
#include "httputil/respond.h"
#include "kv/dto.h"
#include "kv/names.h"
#include "kv/watch_socket.h"
#include "paginationutil/page.h"
#include "stream/config_dto.h"

namespace zorv::kv {
namespace {

using httputil::Request;
using httputil::ResponseWriter;

constexpr int64_t kDefaultListLimit = 150;
constexpr int64_t kDefaultBufferSize = 100;
constexpr int64_t kMaxBufferSize = 1000;

// The parameter names asked for here and in the handlers must be spelled as in the braces of the
// paths in AddRoutes.
std::string ConnectionID(const Request& r) { return r.PathParam("connectionID"); }
std::string BucketName(const Request& r) { return r.PathParam("bucketName"); }

// The body's fields, checked by their types as a stream configuration.
base::Status ReadStreamConfig(const OrderedJson& body) {
  httputil::JsonDecoder shape;
  if (!shape.IsObject(body, "StreamConfig")) return shape.status();
  // The decoded view is dropped, since only its success counts: UpdateBucket passes on the raw
  // body, so fields the view leaves out are not lost here.
  auto view = stream::DecodeStreamConfigView(body);
  if (!view.ok()) return view.error();
  return base::Ok();
}

// For service calls with nothing to show the client. Every failure goes out through
// SendTechnicalError; a handler that wants another form, such as StopWatch, answers for itself.
void SendNoContentOr(ResponseWriter& w, const base::Status& done) {
  if (!done.ok()) return httputil::SendTechnicalError(w, done.error());
  w.WriteHeader(204);
}

// For answers the service has already shaped as JSON. Handlers that get a struct back, such as
// GetStats, convert it to a DTO themselves.
void SendJSONOr(ResponseWriter& w, const base::Result<OrderedJson>& answer) {
  if (!answer.ok()) return httputil::SendTechnicalError(w, answer.error());
  httputil::SendJSON(w, *answer);
}

// The body as a bucket configuration; nothing when the request has been
// answered. A JSON null is left to the caller (`*is_null`).
std::optional<BucketConfigDTO> ReadBucketConfig(ResponseWriter& w, const Request& r, const KVService& service,
                                                bool* is_null) {
  auto body = httputil::ReadJSON(w, r);
  if (!body.ok()) {
    // Only logged, as ReadJSON was given the writer and has answered the request itself; sending
    // here would be a second answer.
    service.log().Error("failed to read json for BucketConfigDTO", {logging::Err(body.error())});
    return std::nullopt;
  }
  *is_null = body->is_null();
  // A null body goes through the decoder too, and if it decodes, the caller gets a DTO that holds
  // nothing from the client.
  auto dto = DecodeBucketConfigDTO(*body);
  if (!dto.ok()) {
    service.log().Error("failed to read json for BucketConfigDTO", {logging::Err(dto.error())});
    httputil::SendPlainError(w, dto.error().message(), base::ErrorKind::kInvalidArgument);
    return std::nullopt;
  }
  return *dto;
}

void GetStats(KVService& service, ResponseWriter& w, Request& r) {
  auto stats = service.GetKVBucketStats(ConnectionID(r));
  if (!stats.ok()) return httputil::SendTechnicalError(w, stats.error());
  httputil::SendJSON(w, KVBucketStatsToDTO(*stats));
}

void CreateBucket(KVService& service, ResponseWriter& w, Request& r) {
  bool is_null = false;
  auto dto = ReadBucketConfig(w, r, service, &is_null);
  if (!dto) return;
  // Must come before the first use of the DTO, because a null body would otherwise go on as a
  // bucket configuration.
  if (is_null) {
    return httputil::SendValidationError(w, base::Error("missing request body", base::ErrorKind::kInvalidArgument));
  }
  // The name is measured before the service is called, so a refused one creates nothing.
  // RefusedLongNames has sent the answer when it returns true.
  if (feature::RefusedLongNames(w, {{natsutil::NameKind::kBucket, dto->bucket}})) return;
  if (base::Status created = service.CreateBucket(ConnectionID(r), *dto); !created.ok()) {
    return httputil::SendTechnicalError(w, created.error());
  }
  w.WriteHeader(201);
}

// Reads the body just as CreateBucket does, but ends in the configuration the service prepares
// from it, which is sent back with no bucket requested.
void PreviewConfig(KVService& service, ResponseWriter& w, Request& r) {
  bool is_null = false;
  auto dto = ReadBucketConfig(w, r, service, &is_null);
  if (!dto) return;
  if (is_null) return httputil::SendTechnicalError(w, base::Error("missing request body"));
  SendJSONOr(w, service.PrepareFromKeyValueConfig(ConnectionID(r), *dto));
}

void ListBuckets(KVService& service, ResponseWriter& w, Request& r) {
  // A limit that does not parse falls back to 150 instead of failing the request; one that parses
  // is passed on as it is, so limit=20 asks for 20.
  auto limit = paginationutil::ParseDecimalInt(r.Query("limit"));
  // The two switches have opposite defaults and both compare with the exact text "true". With
  // neither given, the cache is used and matching is not fuzzy; disableCache=1 still uses the
  // cache.
  SendJSONOr(w, service.GetAllBucketsAsStreamDTOs(ConnectionID(r), r.Query("search"),
                                                  limit.ok() ? *limit : kDefaultListLimit,
                                                  r.Query("disableCache") != "true", r.Query("fuzzyMatch") == "true"));
}

void GetBucket(KVService& service, ResponseWriter& w, Request& r) {
  SendJSONOr(w, service.GetBucket(ConnectionID(r), BucketName(r)));
}

void UpdateBucket(KVService& service, ResponseWriter& w, Request& r) {
  // The path is checked before the body is read, so a request without a connection or bucket gets
  // the same answer whatever its body holds.
  if (ConnectionID(r).empty()) {
    return httputil::SendValidationError(w, base::Error("missing connection ID", base::ErrorKind::kInvalidArgument));
  }
  if (BucketName(r).empty()) {
    return httputil::SendValidationError(w, base::Error("missing bucket name", base::ErrorKind::kInvalidArgument));
  }
  auto body = httputil::ReadJSON(w, r);
  if (!body.ok()) return service.log().Error("failed to read JSON for StreamConfig", {logging::Err(body.error())});
  // The body is read as a stream configuration before anything reaches the
  // server: a field of the wrong type is the request's fault.
  if (auto typed = ReadStreamConfig(*body); !typed.ok()) {
    service.log().Error("failed to read JSON for StreamConfig", {logging::Err(typed.error())});
    return httputil::SendPlainError(w, typed.error().message(), base::ErrorKind::kInvalidArgument);
  }
  const nlohmann::json config = *body;
  // The service is given no bucket name, only this configuration, so this comparison is what ties
  // the change to the bucket in the path: a body that names another stream is refused. The object
  // test comes first because value() throws on JSON that is not an object. An absent name is
  // compared as empty text.
  if (!config.is_object() || config.value("name", "") != StreamName(BucketName(r))) {
    return httputil::SendValidationError(w, base::Error("stream name mismatch", base::ErrorKind::kInvalidArgument));
  }
  if (base::Status updated = service.UpdateBucket(ConnectionID(r), config); !updated.ok()) {
    service.log().Error("failed to update KV bucket", {logging::Err(updated.error())});
    return httputil::SendTechnicalError(w, updated.error());
  }
  w.WriteHeader(204);
}

void DeleteKvBucket(KVService& service, ResponseWriter& w, Request& r) {
  SendNoContentOr(w, service.DeleteBucket(ConnectionID(r), BucketName(r)));
}

void DryRun(KVService& service, ResponseWriter& w, Request& r) {
  auto body = httputil::ReadJSON(w, r);
  if (!body.ok()) return service.log().Error("failed to read json for dry run", {logging::Err(body.error())});
  // A body that is no object or lacks updated_config is decoded as an empty object, which leaves
  // it to the decoder what missing settings mean.
  OrderedJson updated = OrderedJson::object();
  if (body->is_object() && body->contains("updated_config")) updated = (*body)["updated_config"];
  auto dto = DecodeBucketConfigDTO(updated);
  if (!dto.ok()) {
    service.log().Error("failed to read json for dry run", {logging::Err(dto.error())});
    return httputil::SendPlainError(w, dto.error().message(), base::ErrorKind::kInvalidArgument);
  }
  auto result = service.UpdateBucketDryRun(ConnectionID(r), BucketName(r), *dto);
  if (!result.ok()) {
    service.log().Error("failed to perform dry run update", {logging::Err(result.error())});
    return httputil::SendTechnicalError(w, result.error());
  }
  // original_config arrives in a different JSON type from updated_config, so it is converted to
  // let both sit side by side in one ordered object.
  httputil::SendJSON(w, OrderedJson{{"original_config", OrderedJson(result->original_config)},
                                    {"updated_config", result->updated_config}});
}

void ListKeys(KVService& service, ResponseWriter& w, Request& r) {
  auto keys = service.GetBucketKeys(ConnectionID(r), BucketName(r), r.Query("search"));
  if (!keys.ok()) return httputil::SendTechnicalError(w, keys.error());
  httputil::SendJSON(w, BucketKeysToDTO(*keys));
}

void StartWatch(KVService& service, ResponseWriter& w, Request& r) {
  // The key filter is checked while it is read, so a bad one is answered before any watch exists.
  auto keys = r.NameQuery("keys");
  if (!keys.ok()) return httputil::SendValidationError(w, keys.error());
  StartWatchBucketOptions options;
  options.connection_id = ConnectionID(r);
  options.bucket_name = BucketName(r);
  options.keys = *keys;
  options.tab_id = r.PathParam("tabID");
  // Both names are measured before the watch starts, so a refusal leaves no activity behind that
  // someone would have to stop.
  if (feature::RefusedLongNames(w, {{natsutil::NameKind::kBucket, options.bucket_name},
                                    {natsutil::NameKind::kKey, options.keys}})) {
    return;
  }
  auto buffer = paginationutil::ParseDecimalInt(r.Query("bufferSize"));
  // A size out of range is replaced by the default, not cut to the nearest bound: 1000 stays 1000,
  // but 1001, 0 and text that is no number all give 100. The ok() test must come first, as there
  // is a value to compare only then.
  options.buffer_size = buffer.ok() && *buffer >= 1 && *buffer <= kMaxBufferSize ? *buffer : kDefaultBufferSize;
  service.log().Info("Starting watch for bucket " + options.bucket_name + " with keys " + options.keys +
                     ", buffer size " + std::to_string(options.buffer_size) + " and tabId " + options.tab_id);
  // The ID returned here is what the stop, clear and update routes expect as activityID; the tab
  // ID plays no part in them.
  auto started = service.StartWatchBucket(options);
  if (!started.ok()) return httputil::SendTechnicalError(w, started.error());
  httputil::SendJSON(w, OrderedJson{{"activityId", *started}});
}

void StopWatch(KVService& service, ResponseWriter& w, Request& r) {
  base::Status stopped = service.StopWatchBucket(ConnectionID(r), r.PathParam("activityID"));
  // Sent with the error's own kind, so that kNotFound, the service's answer for an ID that is no
  // running watch of this connection, reaches the client as that kind.
  if (!stopped.ok()) return httputil::SendPlainError(w, stopped.error().message(), stopped.error().kind());
  w.WriteHeader(204);
}

void ClearWatchUpdates(KVService& service, ResponseWriter& w, Request& r) {
  SendNoContentOr(w, service.ClearWatchUpdates(r.PathParam("activityID")));
}

void CompactBucket(KVService& service, ResponseWriter& w, Request& r) {
  SendNoContentOr(w, service.CompactBucket(ConnectionID(r), BucketName(r)));
}

void GetWatchUpdate(KVService& service, ResponseWriter& w, Request& r) {
  const std::string update_id = r.PathParam("updateID");
  // Tested before the log line and the lookup, so text that is not a UUID reaches neither; the
  // client gets its own text back in the error.
  if (!base::IsUuidText(update_id)) {
    return httputil::SendTechnicalError(w, base::Error("invalid UUID format: " + update_id));
  }
  const std::string activity_id = r.PathParam("activityID");
  service.log().Info("Getting watch update by ID " + update_id + " for activity " + activity_id);
  auto entry = service.GetWatchUpdateEntryById(activity_id, update_id);
  if (!entry.ok()) return httputil::SendTechnicalError(w, entry.error());
  httputil::SendJSON(w, WatchUpdateEntryToWatchUpdateEntryDTO(*entry));
}

void CreateKey(KVService& service, ResponseWriter& w, Request& r) {
  // DecodeBody reads the body, runs the given decoder and answers on failure, so nothing is sent
  // here.
  auto body = httputil::DecodeBody(w, r, DecodeCreateBucketKeyDTO);
  if (!body.ok()) return;
  const std::string bucket = BucketName(r);
  // On creation the key comes from the body, while the other single-key routes take it from the
  // path. Both lengths are checked before anything is written.
  if (feature::RefusedLongNames(w, {{natsutil::NameKind::kBucket, bucket}, {natsutil::NameKind::kKey, body->key}})) {
    return;
  }
  auto created = service.CreateBucketKey(ConnectionID(r), bucket, body->key, body->value);
  // The number the service returns on success is dropped and the result narrowed to a status, so
  // the client gets 204 and no body.
  SendNoContentOr(w, created.ok() ? base::Ok() : base::Status(created.error()));
}

// Absent, empty or negative: the latest entry; text that is not a number
// reads as 0, which is the latest entry too.
std::optional<uint64_t> RevisionQuery(const Request& r) {
  // For example, revision=7 gives 7, revision=-3 gives no value and revision=abc gives 0.
  const std::string text = r.Query("revision");
  if (text.empty()) return std::nullopt;
  auto number = paginationutil::ParseDecimalInt(text);
  if (!number.ok()) return uint64_t{0};
  // Must precede the cast: -1 would turn into 18446744073709551615, and a request for the latest
  // entry would ask for that revision instead.
  if (*number < 0) return std::nullopt;
  return static_cast<uint64_t>(*number);
}

void GetKey(KVService& service, ResponseWriter& w, Request& r) {
  auto entry = service.GetBucketKeyWithValue(ConnectionID(r), BucketName(r), r.PathParam("key"), RevisionQuery(r));
  if (!entry.ok()) return httputil::SendTechnicalError(w, entry.error());
  httputil::SendJSON(w, KeyValueEntryToKeyValueEntryDTO(*entry));
}

void UpdateKey(KVService& service, ResponseWriter& w, Request& r) {
  // The path names the key, so the body brings only the value and the two revision settings, which
  // are handed to the service together.
  auto body = httputil::DecodeBody(w, r, DecodeUpdateBucketKeyDTO);
  if (!body.ok()) return;
  auto updated = service.UpdateBucketKey(ConnectionID(r), BucketName(r), r.PathParam("key"), body->value,
                                         body->ensure_revision, body->revision);
  SendNoContentOr(w, updated.ok() ? base::Ok() : base::Status(updated.error()));
}

void GetKeysWithValues(KVService& service, ResponseWriter& w, Request& r) {
  // The parameter may repeat: key[]=a&key[]=b asks for a and b in one call. A name that fails the
  // check refuses the whole request before the bucket is read.
  auto checked = r.NameQueryValues("key[]");
  if (!checked.ok()) return httputil::SendValidationError(w, checked.error());
  const std::vector<std::string>& keys = *checked;
  service.log().Debug("getting keys", {{"connectionID", ConnectionID(r)}, {"keys", nlohmann::json(keys).dump()}});
  auto entries = service.GetBucketKeysWithValues(ConnectionID(r), BucketName(r), keys);
  if (!entries.ok()) return httputil::SendTechnicalError(w, entries.error());
  httputil::SendJSON(w, KeyValueEntriesResultToDTO(*entries));
}

// Purge and delete of a key are PUT routes with the action as the last path segment; the DELETE
// method is registered for whole buckets only.
void PurgeKey(KVService& service, ResponseWriter& w, Request& r) {
  SendNoContentOr(w, service.PurgeBucketKey(ConnectionID(r), BucketName(r), r.PathParam("key")));
}

void DeleteKey(KVService& service, ResponseWriter& w, Request& r) {
  SendNoContentOr(w, service.DeleteBucketKey(ConnectionID(r), BucketName(r), r.PathParam("key")));
}

}  // namespace

// The socket setup is passed to ServeWatchUpdates alone; the other handlers answer plain requests
// and need just the service.
void AddRoutes(feature::Routes& routes, std::shared_ptr<KVService> service,
               const websocketutil::SocketSetup& sockets) {
  // The segment after watch/ has two meanings: a tab ID on start, an activity ID on the others.
  // preview-config stands where a bucket name would, which does not clash because no POST is
  // registered on the bucket path itself. GET on updates is the socket route, while GET with an
  // updateID behind it fetches one entry.
  routes.Add({
      {"GET", "/api/connections/{connectionID}/kv_bucket_stats", feature::Bind(GetStats, service)},
      {"POST", "/api/connections/{connectionID}/kv_buckets", feature::Bind(CreateBucket, service)},
      {"POST", "/api/connections/{connectionID}/kv_buckets/preview-config", feature::Bind(PreviewConfig, service)},
      {"GET", "/api/connections/{connectionID}/kv_buckets", feature::Bind(ListBuckets, service)},
      {"GET", "/api/connections/{connectionID}/kv_buckets/{bucketName}", feature::Bind(GetBucket, service)},
      {"PUT", "/api/connections/{connectionID}/kv_buckets/{bucketName}", feature::Bind(UpdateBucket, service)},
      {"POST", "/api/connections/{connectionID}/kv_buckets/{bucketName}/dry-run", feature::Bind(DryRun, service)},
      {"DELETE", "/api/connections/{connectionID}/kv_buckets/{bucketName}", feature::Bind(DeleteKvBucket, service)},
      {"GET", "/api/connections/{connectionID}/kv_buckets/{bucketName}/keys", feature::Bind(ListKeys, service)},
      {"PUT", "/api/connections/{connectionID}/kv_buckets/{bucketName}/watch/{tabID}/start",
       feature::Bind(StartWatch, service)},
      {"PUT", "/api/connections/{connectionID}/kv_buckets/{bucketName}/watch/{activityID}/stop",
       feature::Bind(StopWatch, service)},
      {"GET", "/api/connections/{connectionID}/kv_buckets/{bucketName}/watch/{activityID}/updates/{updateID}",
       feature::Bind(GetWatchUpdate, service)},
      {"PUT", "/api/connections/{connectionID}/kv_buckets/{bucketName}/watch/{activityID}/updates/clear",
       feature::Bind(ClearWatchUpdates, service)},
      {"GET", "/api/connections/{connectionID}/kv_buckets/{bucketName}/watch/{activityID}/updates",
       feature::Bind(ServeWatchUpdates, service, sockets)},
      {"PUT", "/api/connections/{connectionID}/kv_buckets/{bucketName}/compact", feature::Bind(CompactBucket, service)},
      {"POST", "/api/connections/{connectionID}/kv_buckets/{bucketName}/keys", feature::Bind(CreateKey, service)},
      {"GET", "/api/connections/{connectionID}/kv_buckets/{bucketName}/keys/{key}", feature::Bind(GetKey, service)},
      {"PUT", "/api/connections/{connectionID}/kv_buckets/{bucketName}/keys/{key}", feature::Bind(UpdateKey, service)},
      {"GET", "/api/connections/{connectionID}/kv_buckets/{bucketName}/keys_with_values",
       feature::Bind(GetKeysWithValues, service)},
      {"PUT", "/api/connections/{connectionID}/kv_buckets/{bucketName}/keys/{key}/purge",
       feature::Bind(PurgeKey, service)},
      {"PUT", "/api/connections/{connectionID}/kv_buckets/{bucketName}/keys/{key}/delete",
       feature::Bind(DeleteKey, service)},
  });
}

}  // namespace zorv::kv
