/*
 * Turns the JSON a NATS server reports about itself into the JSON the web UI reads, driven by
 * tables. A Spec lists the members of one object in output order; Convert walks it, looks up each
 * key in the source and lets MemberValue choose the value or leave the member out. MemberValue
 * calls Convert again for nested objects, so the two recurse along the tables. Convert drops
 * members its table does not name, and a missing one becomes a default, null or nothing, not an
 * error. The public functions at the end pick the table and add computed texts.
 */
#include "servers/dto.h"

#include <vector>

#include "base/duration_text.h"
#include "base/rfc3339.h"
#include "natsutil/duration.h"

namespace zorv::servers {
namespace {

// kCopy: the server's value as it is (lists of texts, maps, claims).
enum class Kind { kText, kNumber, kBool, kTime, kDuration, kCopy, kObject, kObjectList, kObjectMap, kObjectListMap };

// How a missing or empty member shows up. The rule works together with the Kind, and some pairs
// differ from the notes below: a kObject with kKeep is null when missing, and the two map kinds
// are null when missing whatever the rule.
enum class Presence {
  kKeep,          // always written; a missing value reads as zero
  kOmitEmpty,     // left out when zero, false, "" or an empty or absent list
  kOmitAbsent,    // a sub-record left out when missing
  kNullAbsent,    // null when missing
  kAlwaysObject,  // a sub-record written even when missing (as its members allow)
};

// One row of a table. members must be set for the four object kinds, since MemberValue
// dereferences it without a check; the scalar kinds and kCopy leave it null.
struct Field {
  const char* key;
  Kind kind;
  Presence presence = Presence::kKeep;
  const std::vector<Field>* members = nullptr;
};
using Spec = std::vector<Field>;

constexpr auto kKeep = Presence::kKeep;
constexpr auto kOmitEmpty = Presence::kOmitEmpty;
constexpr auto kOmitAbsent = Presence::kOmitAbsent;
constexpr auto kNullAbsent = Presence::kNullAbsent;
constexpr auto kAlwaysObject = Presence::kAlwaysObject;

// Written for a time that is missing or not a text. IsZero does not count this text as empty, so
// kOmitEmpty would not leave such a time out; kOmitAbsent does.
constexpr char kZeroTime[] = "0001-01-01T00:00:00Z";

// Decides what kOmitEmpty drops. MemberValue asks it after ScalarValue has filled in the default,
// so a missing number and a reported 0 are treated alike. Numbers compare by value, so 0.0 is zero
// too.
bool IsZero(const OrderedJson& value) {
  if (value.is_null()) return true;
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  if (value.is_boolean()) return !value.get<bool>();
  if (value.is_number()) return value == 0;
  if (value.is_array() || value.is_object()) return value.empty();
  return false;
}

OrderedJson Convert(const Json& source, const Spec& spec);

// Reads one scalar without failing: a null pointer, a JSON null or a value of the wrong type gives
// the kind's default, so "port": "4222" under kNumber becomes 0. The type is checked first because
// get throws on a mismatch.
OrderedJson ScalarValue(const Json* value, Kind kind) {
  switch (kind) {
    case Kind::kText:
      return value && value->is_string() ? OrderedJson(value->get<std::string>()) : OrderedJson("");
    case Kind::kNumber:
      // The number is copied as JSON and not through a C++ type, so 64-bit counters and fractional
      // timeouts both keep their value.
      return value && value->is_number() ? OrderedJson(*value) : OrderedJson(0);
    case Kind::kBool:
      return value && value->is_boolean() ? OrderedJson(value->get<bool>()) : OrderedJson(false);
    case Kind::kTime:
      return value && value->is_string() ? OrderedJson(value->get<std::string>()) : OrderedJson(kZeroTime);
    case Kind::kDuration:
      // An integer counts nanoseconds: 1500000000 becomes "1.5s", and 0 becomes "", which
      // kOmitEmpty then drops.
      if (value && value->is_number_integer()) {
        return ConvertDurationToString(std::chrono::nanoseconds(value->get<int64_t>()));
      }
      return value && value->is_string() ? OrderedJson(value->get<std::string>()) : OrderedJson("");
    default:
      return nullptr;
  }
}

// The member's value, or nullopt when the presence rule leaves it out.
std::optional<OrderedJson> MemberValue(const Json* value, const Field& field) {
  // An explicit JSON null counts as missing, just like a key that is not there.
  const bool present = value != nullptr && !value->is_null();
  switch (field.kind) {
    case Kind::kText:
    case Kind::kNumber:
    case Kind::kBool:
    case Kind::kTime:
    case Kind::kDuration: {
      // Must come before ScalarValue, whose default would hide that the value was missing. Unlike
      // with kOmitEmpty, a zero that was reported stays.
      if (field.presence == kOmitAbsent && !present) return std::nullopt;
      OrderedJson scalar = ScalarValue(value, field.kind);
      if (field.presence == kOmitEmpty && IsZero(scalar)) return std::nullopt;
      return scalar;
    }
    case Kind::kCopy:
      // A list with entries is copied under every rule. After this line kOmitEmpty drops whatever
      // is left, maps included, so a member holding a map needs another rule, as http_req_stats
      // has with kNullAbsent.
      if (present && value->is_array() && !value->empty()) return OrderedJson(*value);
      if (field.presence == kOmitEmpty) return std::nullopt;
      return present ? OrderedJson(*value) : OrderedJson(nullptr);
    case Kind::kObject:
      // A value that is there but is not an object falls through to the rules for a missing one.
      if (present && value->is_object()) return Convert(*value, *field.members);
      // Converting an empty object yields the nested table's defaults: a missing "sent" becomes
      // {"msgs":0,"bytes":0}, while kClusterOpts, whose rows are all kOmitEmpty, gives {}.
      if (field.presence == kAlwaysObject) return Convert(Json::object(), *field.members);
      if (field.presence == kNullAbsent || field.presence == kKeep) return OrderedJson(nullptr);
      return std::nullopt;
    case Kind::kObjectList: {
      if (!present || !value->is_array() || value->empty()) {
        if (field.presence == kOmitEmpty) return std::nullopt;
        // Without kOmitEmpty an empty list and a missing one stay apart: leafs is [] when the
        // server sent [], and null when it sent nothing or something that is not a list.
        return present && value->is_array() ? OrderedJson::array() : OrderedJson(nullptr);
      }
      OrderedJson list = OrderedJson::array();
      // Each input entry gives one output entry, so count and positions are kept; an entry that is
      // not an object becomes one made of defaults.
      for (const Json& entry : *value) list.push_back(Convert(entry, *field.members));
      return list;
    }
    case Kind::kObjectMap:
    case Kind::kObjectListMap: {
      if (!present || !value->is_object()) return OrderedJson(nullptr);
      OrderedJson map = OrderedJson::object();
      // Json keeps its object keys sorted, so the names come out in that order.
      for (const auto& [key, entry] : value->items()) {
        if (field.kind == Kind::kObjectMap) {
          map[key] = Convert(entry, *field.members);
          continue;
        }
        OrderedJson list = OrderedJson::array();
        // A name whose value is not a list keeps its key, with an empty list.
        if (entry.is_array()) {
          for (const Json& item : entry) list.push_back(Convert(item, *field.members));
        }
        map[key] = std::move(list);
      }
      return map;
    }
  }
  return std::nullopt;
}

// Builds one object from its table. OrderedJson keeps insertion order, so the order of the rows is
// the order of the members. A source that is not an object is read as one without members. The
// depth of the recursion is set by the tables, which form no cycle, and not by the input.
OrderedJson Convert(const Json& source, const Spec& spec) {
  OrderedJson out = OrderedJson::object();
  for (const Field& field : spec) {
    const Json* value = nullptr;
    if (source.is_object()) {
      // find is needed because operator[] on a const Json must not be given a missing key. value
      // points into source and is used only within this turn of the loop.
      auto it = source.find(field.key);
      if (it != source.end()) value = &*it;
    }
    if (auto member = MemberValue(value, field)) out[field.key] = std::move(*member);
  }
  return out;
}

// In the tables a row without a presence is kKeep, so its member is always written. A nested table
// must be defined above the table that takes its address.
const Spec kServerInfo = {
    {"name", Kind::kText},      {"host", Kind::kText},         {"id", Kind::kText},
    {"cluster", Kind::kText, kOmitEmpty}, {"domain", Kind::kText, kOmitEmpty}, {"ver", Kind::kText},
    {"tags", Kind::kCopy, kOmitEmpty},    {"seq", Kind::kNumber},   {"jetstream", Kind::kBool},
    {"time", Kind::kTime},
};

const Spec kDataStats = {{"msgs", Kind::kNumber}, {"bytes", Kind::kNumber}};

const Spec kRouteStat = {
    {"rid", Kind::kNumber},
    {"name", Kind::kText, kOmitEmpty},
    {"sent", Kind::kObject, kAlwaysObject, &kDataStats},
    {"received", Kind::kObject, kAlwaysObject, &kDataStats},
    {"pending", Kind::kNumber},
};

const Spec kGatewayStat = {
    {"gwid", Kind::kNumber},
    {"name", Kind::kText},
    {"sent", Kind::kObject, kAlwaysObject, &kDataStats},
    {"received", Kind::kObject, kAlwaysObject, &kDataStats},
    {"inbound_connections", Kind::kNumber},
};

const Spec kJetStreamConfig = {
    {"max_memory", Kind::kNumber},
    {"max_storage", Kind::kNumber},
    {"store_dir", Kind::kText, kOmitEmpty},
    {"domain", Kind::kText, kOmitEmpty},
    {"compress_ok", Kind::kBool, kOmitEmpty},
};

const Spec kJetStreamAPIStats = {
    {"total", Kind::kNumber},
    {"errors", Kind::kNumber},
    {"inflight", Kind::kNumber, kOmitEmpty},
};

const Spec kJetStreamStats = {
    {"memory", Kind::kNumber},           {"storage", Kind::kNumber},  {"reserved_memory", Kind::kNumber},
    {"reserved_storage", Kind::kNumber}, {"accounts", Kind::kNumber}, {"ha_assets", Kind::kNumber},
    {"api", Kind::kObject, kAlwaysObject, &kJetStreamAPIStats},
};

// active is kept even at zero: 2500000000 is written as "2.5s" and 0 as "". offline and lag appear
// only when true or not zero.
const Spec kPeerInfo = {
    {"name", Kind::kText},
    {"current", Kind::kBool},
    {"offline", Kind::kBool, kOmitEmpty},
    {"active", Kind::kDuration},
    {"lag", Kind::kNumber, kOmitEmpty},
    {"peer", Kind::kText},
};

// Like kMetaCluster but without replicas: if the reply carries them, Convert drops them because no
// row names them.
const Spec kMetaClusterWithoutReplicas = {
    {"name", Kind::kText, kOmitEmpty},
    {"leader", Kind::kText, kOmitEmpty},
    {"peer", Kind::kText, kOmitEmpty},
    {"cluster_size", Kind::kNumber},
};

const Spec kMetaCluster = {
    {"name", Kind::kText, kOmitEmpty},
    {"leader", Kind::kText, kOmitEmpty},
    {"peer", Kind::kText, kOmitEmpty},
    {"replicas", Kind::kObjectList, kOmitEmpty, &kPeerInfo},
    {"cluster_size", Kind::kNumber},
};

// The statistics' JetStream part: its configuration is always written.
const Spec kStatsJetStream = {
    {"config", Kind::kObject, kAlwaysObject, &kJetStreamConfig},
    {"stats", Kind::kObject, kOmitAbsent, &kJetStreamStats},
    {"meta", Kind::kObject, kOmitAbsent, &kMetaClusterWithoutReplicas},
};

// Here config is left out when missing, unlike in the table above. As kVarz always writes
// jetstream, a report without it ends up with "jetstream": {}.
const Spec kVarzJetStream = {
    {"config", Kind::kObject, kOmitAbsent, &kJetStreamConfig},
    {"stats", Kind::kObject, kOmitAbsent, &kJetStreamStats},
    {"meta", Kind::kObject, kOmitAbsent, &kMetaCluster},
};

// start has no row here: ServerStatsToServerStatsDTO writes it and the computed start_str first,
// then appends these members.
const Spec kServerStatsAfterStart = {
    {"mem", Kind::kNumber},
    {"cores", Kind::kNumber},
    {"cpu", Kind::kNumber},
    {"connections", Kind::kNumber},
    {"total_connections", Kind::kNumber},
    {"active_accounts", Kind::kNumber},
    {"subscriptions", Kind::kNumber},
    {"sent", Kind::kObject, kAlwaysObject, &kDataStats},
    {"received", Kind::kObject, kAlwaysObject, &kDataStats},
    {"slow_consumers", Kind::kNumber},
    {"routes", Kind::kObjectList, kOmitEmpty, &kRouteStat},
    {"gateways", Kind::kObjectList, kOmitEmpty, &kGatewayStat},
    {"active_servers", Kind::kNumber, kOmitEmpty},
    {"jetstream", Kind::kObject, kOmitAbsent, &kStatsJetStream},
};

const Spec kClusterOpts = {
    {"name", Kind::kText, kOmitEmpty},         {"addr", Kind::kText, kOmitEmpty},
    {"cluster_port", Kind::kNumber, kOmitEmpty}, {"auth_timeout", Kind::kNumber, kOmitEmpty},
    {"urls", Kind::kCopy, kOmitEmpty},         {"tls_timeout", Kind::kNumber, kOmitEmpty},
    {"tls_required", Kind::kBool, kOmitEmpty}, {"tls_verify", Kind::kBool, kOmitEmpty},
    {"pool_size", Kind::kNumber, kOmitEmpty},
};

const Spec kRemoteGatewayOpts = {
    {"name", Kind::kText},
    {"tls_timeout", Kind::kNumber, kOmitEmpty},
    {"urls", Kind::kCopy, kOmitEmpty},
};

const Spec kGatewayOpts = {
    {"name", Kind::kText, kOmitEmpty},
    {"host", Kind::kText, kOmitEmpty},
    {"port", Kind::kNumber, kOmitEmpty},
    {"auth_timeout", Kind::kNumber, kOmitEmpty},
    {"tls_timeout", Kind::kNumber, kOmitEmpty},
    {"tls_required", Kind::kBool, kOmitEmpty},
    {"tls_verify", Kind::kBool, kOmitEmpty},
    {"advertise", Kind::kText, kOmitEmpty},
    {"connect_retries", Kind::kNumber, kOmitEmpty},
    {"gateways", Kind::kObjectList, kOmitEmpty, &kRemoteGatewayOpts},
    {"reject_unknown", Kind::kBool, kOmitEmpty},
};

// A deny object whose lists are both empty is still written, as {}, because kOmitAbsent in
// kRemoteLeafOpts asks only whether the object is there.
const Spec kDenyRules = {{"exports", Kind::kCopy, kOmitEmpty}, {"imports", Kind::kCopy, kOmitEmpty}};

const Spec kRemoteLeafOpts = {
    {"local_account", Kind::kText, kOmitEmpty},
    {"tls_timeout", Kind::kNumber, kOmitEmpty},
    {"urls", Kind::kCopy, kOmitEmpty},
    {"deny", Kind::kObject, kOmitAbsent, &kDenyRules},
    {"tls_ocsp_peer_verify", Kind::kBool, kOmitEmpty},
};

const Spec kLeafNodeOpts = {
    {"host", Kind::kText, kOmitEmpty},
    {"port", Kind::kNumber, kOmitEmpty},
    {"auth_timeout", Kind::kNumber, kOmitEmpty},
    {"tls_timeout", Kind::kNumber, kOmitEmpty},
    {"tls_required", Kind::kBool, kOmitEmpty},
    {"tls_verify", Kind::kBool, kOmitEmpty},
    {"remotes", Kind::kObjectList, kOmitEmpty, &kRemoteLeafOpts},
    {"tls_ocsp_peer_verify", Kind::kBool, kOmitEmpty},
};

// ack_wait arrives as integer nanoseconds, so 30000000000 is written as "30s"; zero turns into ""
// and is left out.
const Spec kMQTTOpts = {
    {"host", Kind::kText, kOmitEmpty},
    {"port", Kind::kNumber, kOmitEmpty},
    {"no_auth_user", Kind::kText, kOmitEmpty},
    {"auth_timeout", Kind::kNumber, kOmitEmpty},
    {"tls_map", Kind::kBool, kOmitEmpty},
    {"tls_timeout", Kind::kNumber, kOmitEmpty},
    {"tls_pinned_certs", Kind::kCopy, kOmitEmpty},
    {"js_domain", Kind::kText, kOmitEmpty},
    {"ack_wait", Kind::kDuration, kOmitEmpty},
    {"max_ack_pending", Kind::kNumber, kOmitEmpty},
    {"tls_ocsp_peer_verify", Kind::kBool, kOmitEmpty},
};

const Spec kWebsocketOpts = {
    {"host", Kind::kText, kOmitEmpty},
    {"port", Kind::kNumber, kOmitEmpty},
    {"advertise", Kind::kText, kOmitEmpty},
    {"no_auth_user", Kind::kText, kOmitEmpty},
    {"jwt_cookie", Kind::kText, kOmitEmpty},
    {"handshake_timeout", Kind::kDuration, kOmitEmpty},
    {"auth_timeout", Kind::kNumber, kOmitEmpty},
    {"no_tls", Kind::kBool, kOmitEmpty},
    {"tls_map", Kind::kBool, kOmitEmpty},
    {"tls_pinned_certs", Kind::kCopy, kOmitEmpty},
    {"same_origin", Kind::kBool, kOmitEmpty},
    {"allowed_origins", Kind::kCopy, kOmitEmpty},
    {"compression", Kind::kBool, kOmitEmpty},
    {"tls_ocsp_peer_verify", Kind::kBool, kOmitEmpty},
};

const Spec kOCSPResponseCache = {
    {"cache_type", Kind::kText, kOmitEmpty},
    {"cache_hits", Kind::kNumber, kOmitEmpty},
    {"cache_misses", Kind::kNumber, kOmitEmpty},
    {"cached_responses", Kind::kNumber, kOmitEmpty},
    {"cached_revoked_responses", Kind::kNumber, kOmitEmpty},
    {"cached_good_responses", Kind::kNumber, kOmitEmpty},
    {"cached_unknown_responses", Kind::kNumber, kOmitEmpty},
};

// These counters are written even at zero, but when the whole object is missing kVarz writes null
// instead of four zeros.
const Spec kSlowConsumersStats = {
    {"clients", Kind::kNumber}, {"routes", Kind::kNumber}, {"gateways", Kind::kNumber}, {"leafs", Kind::kNumber}};

// The parts from cluster to jetstream are always objects, so a reader can look inside them without
// a check for null. ocsp_peer_cache is left out when missing and slow_consumer_stats is null. rtt
// and uptime are texts already and pass unchanged, while ping_interval and write_deadline go
// through the duration conversion.
const Spec kVarz = {
    {"server_id", Kind::kText},
    {"rtt", Kind::kText},
    {"server_name", Kind::kText},
    {"version", Kind::kText},
    {"proto", Kind::kNumber},
    {"git_commit", Kind::kText, kOmitEmpty},
    {"go", Kind::kText},
    {"host", Kind::kText},
    {"port", Kind::kNumber},
    {"auth_required", Kind::kBool, kOmitEmpty},
    {"tls_required", Kind::kBool, kOmitEmpty},
    {"tls_verify", Kind::kBool, kOmitEmpty},
    {"tls_ocsp_peer_verify", Kind::kBool, kOmitEmpty},
    {"ip", Kind::kText, kOmitEmpty},
    {"connect_urls", Kind::kCopy, kOmitEmpty},
    {"ws_connect_urls", Kind::kCopy, kOmitEmpty},
    {"max_connections", Kind::kNumber},
    {"max_subscriptions", Kind::kNumber, kOmitEmpty},
    {"ping_interval", Kind::kDuration},
    {"ping_max", Kind::kNumber},
    {"http_host", Kind::kText},
    {"http_port", Kind::kNumber},
    {"http_base_path", Kind::kText},
    {"https_port", Kind::kNumber},
    {"auth_timeout", Kind::kNumber},
    {"max_control_line", Kind::kNumber},
    {"max_payload", Kind::kNumber},
    {"max_pending", Kind::kNumber},
    {"cluster", Kind::kObject, kAlwaysObject, &kClusterOpts},
    {"gateway", Kind::kObject, kAlwaysObject, &kGatewayOpts},
    {"leaf", Kind::kObject, kAlwaysObject, &kLeafNodeOpts},
    {"mqtt", Kind::kObject, kAlwaysObject, &kMQTTOpts},
    {"websocket", Kind::kObject, kAlwaysObject, &kWebsocketOpts},
    {"jetstream", Kind::kObject, kAlwaysObject, &kVarzJetStream},
    {"tls_timeout", Kind::kNumber},
    {"write_deadline", Kind::kDuration},
    {"start", Kind::kTime},
    {"now", Kind::kTime},
    {"uptime", Kind::kText},
    {"mem", Kind::kNumber},
    {"cores", Kind::kNumber},
    {"gomaxprocs", Kind::kNumber},
    {"cpu", Kind::kNumber},
    {"connections", Kind::kNumber},
    {"total_connections", Kind::kNumber},
    {"routes", Kind::kNumber},
    {"remotes", Kind::kNumber},
    {"leafnodes", Kind::kNumber},
    {"in_msgs", Kind::kNumber},
    {"out_msgs", Kind::kNumber},
    {"in_bytes", Kind::kNumber},
    {"out_bytes", Kind::kNumber},
    {"slow_consumers", Kind::kNumber},
    {"subscriptions", Kind::kNumber},
    {"http_req_stats", Kind::kCopy, kNullAbsent},
    {"config_load_time", Kind::kTime},
    {"tags", Kind::kCopy, kOmitEmpty},
    {"trusted_operators_jwt", Kind::kCopy, kOmitEmpty},
    {"trusted_operators_claim", Kind::kCopy, kOmitEmpty},
    {"system_account", Kind::kText, kOmitEmpty},
    {"pinned_account_fails", Kind::kNumber, kOmitEmpty},
    {"ocsp_peer_cache", Kind::kObject, kOmitAbsent, &kOCSPResponseCache},
    {"slow_consumer_stats", Kind::kObject, kNullAbsent, &kSlowConsumersStats},
};

const Spec kLeafInfo = {
    {"name", Kind::kText},
    {"is_spoke", Kind::kBool},
    {"account", Kind::kText},
    {"ip", Kind::kText},
    {"port", Kind::kNumber},
    {"rtt", Kind::kText, kOmitEmpty},
    {"in_msgs", Kind::kNumber},
    {"out_msgs", Kind::kNumber},
    {"in_bytes", Kind::kNumber},
    {"out_bytes", Kind::kNumber},
    {"subscriptions", Kind::kNumber},
    {"subscriptions_list", Kind::kCopy, kOmitEmpty},
    {"compression", Kind::kText, kOmitEmpty},
};

const Spec kLeafz = {
    {"server_id", Kind::kText},
    {"now", Kind::kTime},
    {"leafnodes", Kind::kNumber},
    {"leafs", Kind::kObjectList, kNullAbsent, &kLeafInfo},
};

const Spec kAccountz = {
    {"server_id", Kind::kText},
    {"now", Kind::kTime},
    {"system_account", Kind::kText, kOmitEmpty},
    {"accounts", Kind::kCopy, kOmitEmpty},
};

const Spec kTLSPeerCert = {
    {"subject", Kind::kText, kOmitEmpty},
    {"spki_sha256", Kind::kText, kOmitEmpty},
    {"cert_sha256", Kind::kText, kOmitEmpty},
};

const Spec kSubDetail = {
    {"account", Kind::kText, kOmitEmpty}, {"subject", Kind::kText}, {"qgroup", Kind::kText, kOmitEmpty},
    {"sid", Kind::kText},                 {"msgs", Kind::kNumber},  {"max", Kind::kNumber, kOmitEmpty},
    {"cid", Kind::kNumber},
};

// stop is kOmitAbsent because a connection without a stop time must not show one; kOmitEmpty would
// write the zero time. start and last_activity do fall back to the zero time when missing.
const Spec kConnInfo = {
    {"cid", Kind::kNumber},
    {"kind", Kind::kText, kOmitEmpty},
    {"type", Kind::kText, kOmitEmpty},
    {"ip", Kind::kText},
    {"port", Kind::kNumber},
    {"start", Kind::kTime},
    {"last_activity", Kind::kTime},
    {"stop", Kind::kTime, kOmitAbsent},
    {"reason", Kind::kText, kOmitEmpty},
    {"rtt", Kind::kText, kOmitEmpty},
    {"uptime", Kind::kText},
    {"idle", Kind::kText},
    {"pending_bytes", Kind::kNumber},
    {"in_msgs", Kind::kNumber},
    {"out_msgs", Kind::kNumber},
    {"in_bytes", Kind::kNumber},
    {"out_bytes", Kind::kNumber},
    {"subscriptions", Kind::kNumber},
    {"name", Kind::kText, kOmitEmpty},
    {"lang", Kind::kText, kOmitEmpty},
    {"version", Kind::kText, kOmitEmpty},
    {"tls_version", Kind::kText, kOmitEmpty},
    {"tls_cipher_suite", Kind::kText, kOmitEmpty},
    {"tls_peer_certs", Kind::kObjectList, kOmitEmpty, &kTLSPeerCert},
    {"tls_first", Kind::kBool, kOmitEmpty},
    {"authorized_user", Kind::kText, kOmitEmpty},
    {"account", Kind::kText, kOmitEmpty},
    {"subscriptions_list", Kind::kCopy, kOmitEmpty},
    {"subscriptions_list_detail", Kind::kObjectList, kOmitEmpty, &kSubDetail},
    {"jwt", Kind::kText, kOmitEmpty},
    {"issuer_key", Kind::kText, kOmitEmpty},
    {"name_tag", Kind::kText, kOmitEmpty},
    {"tags", Kind::kCopy, kOmitEmpty},
    {"mqtt_client", Kind::kText, kOmitEmpty},
};

const Spec kAccountGatewayz = {
    {"name", Kind::kText},
    {"interest_mode", Kind::kText},
    {"no_interest_count", Kind::kNumber, kOmitEmpty},
    {"interest_only_threshold", Kind::kNumber, kOmitEmpty},
    {"num_subs", Kind::kNumber, kOmitEmpty},
    {"num_queue_subs", Kind::kNumber, kOmitEmpty},
};

const Spec kRemoteGatewayz = {
    {"configured", Kind::kBool},
    {"connection", Kind::kObject, kOmitAbsent, &kConnInfo},
    {"accounts", Kind::kObjectList, kOmitEmpty, &kAccountGatewayz},
};

// Both maps use the same row table but differ in shape: outbound_gateways has one object under
// each name, as in {"B":{...}}, and inbound_gateways a list, as in {"B":[{...},{...}]}.
const Spec kGatewayz = {
    {"server_id", Kind::kText},
    {"now", Kind::kTime},
    {"name", Kind::kText, kOmitEmpty},
    {"host", Kind::kText, kOmitEmpty},
    {"port", Kind::kNumber, kOmitEmpty},
    {"outbound_gateways", Kind::kObjectMap, kNullAbsent, &kRemoteGatewayz},
    {"inbound_gateways", Kind::kObjectListMap, kNullAbsent, &kRemoteGatewayz},
};

// Used for whole reports, where null means there is none; Convert alone would turn null into an
// object full of zeros.
OrderedJson ConvertOrNull(const Json& report, const Spec& spec) {
  if (report.is_null()) return nullptr;
  return Convert(report, spec);
}

}  // namespace

// Shortens by cutting, not rounding, so 1.99s becomes 1.9s. The empty text for zero is what lets
// kOmitEmpty leave out an unset duration.
std::string ConvertDurationToString(std::chrono::nanoseconds d) {
  if (d.count() == 0) return "";
  std::string text = base::DurationText(d);
  const size_t point = text.find('.');
  if (point == std::string::npos) return text;
  // Moves to the first character after the decimals: in 1.234567s point is 1 and unit ends at 8,
  // on the s.
  size_t unit = point + 1;
  while (unit < text.size() && text[unit] >= '0' && text[unit] <= '9') ++unit;
  // Joins the part up to the first decimal with the unit: "1.2" and "s".
  return text.substr(0, point + 2) + text.substr(unit);
}

// The cast cuts toward zero, so 4.9 seconds count as 4; without it the text could carry decimals.
std::string UptimeText(std::chrono::nanoseconds since_start) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_start);
  return base::DurationText(seconds);
}

OrderedJson ServerInfoToDTO(const Json& info) { return Convert(info, kServerInfo); }

OrderedJson ServerStatsToServerStatsDTO(const Json& statsz, std::chrono::system_clock::time_point now) {
  OrderedJson dto = OrderedJson::object();
  // is_object also covers stats that are still null because the server has not answered, and
  // contains guards the lookup of a key that may be missing.
  const Json* start = statsz.is_object() && statsz.contains("start") ? &statsz["start"] : nullptr;
  dto["start"] = ScalarValue(start, Kind::kTime);
  std::chrono::nanoseconds uptime{0};
  // A start that is missing, not a text or not valid RFC 3339 leaves uptime at zero; start itself
  // is still passed on if it is a text.
  if (start && start->is_string()) {
    if (auto started = base::ParseRfc3339(start->get<std::string>()); started.ok()) {
      uptime = now - *started;
    }
  }
  dto["start_str"] = UptimeText(uptime);
  const OrderedJson rest = Convert(statsz, kServerStatsAfterStart);
  for (const auto& [key, value] : rest.items()) dto[key] = value;
  return dto;
}

// Builds one entry of the server list. gatewayz and leafz are copied whole, without their tables,
// and are null when not gathered; connz is null in each entry. For a server that has not answered,
// the null info and stats become objects made of defaults.
OrderedJson ServerToServerDTO(const Server& server, std::chrono::system_clock::time_point now) {
  OrderedJson dto = OrderedJson::object();
  dto["info"] = ServerInfoToDTO(server.info);
  dto["stats"] = ServerStatsToServerStatsDTO(server.stats, now);
  dto["gatewayz"] = server.gatewayz ? OrderedJson(*server.gatewayz) : OrderedJson(nullptr);
  dto["leafz"] = server.leafz ? OrderedJson(*server.leafz) : OrderedJson(nullptr);
  dto["connz"] = nullptr;
  dto["rtt"] = natsutil::HumanizeDuration(server.rtt);
  return dto;
}

OrderedJson VarzToVarzDTO(const Json& varz) { return ConvertOrNull(varz, kVarz); }
OrderedJson LeafzToLeafzDTO(const Json& leafz) { return ConvertOrNull(leafz, kLeafz); }
OrderedJson AccountzToAccountzDTO(const Json& accountz) { return ConvertOrNull(accountz, kAccountz); }
OrderedJson GatewayzToGatewayzDTO(const Json& gatewayz) { return ConvertOrNull(gatewayz, kGatewayz); }

// Written straight from the struct, without a table. Each inner list is a pair that starts with a
// text, which makes nlohmann build an object and not an array. active goes out twice, as a count
// of nanoseconds and as a readable text.
OrderedJson JetStreamRaftInfoToDTO(const JetStreamRaftInfo& info) {
  return OrderedJson{{"connection_name", info.connection_name},
                     {"id", info.id},
                     {"leader", info.leader},
                     {"current", info.current},
                     {"online", info.online},
                     {"active", info.active.count()},
                     {"active_str", natsutil::HumanizeDuration(info.active)},
                     {"lag", info.lag}};
}

}  // namespace zorv::servers
