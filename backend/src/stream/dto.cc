/*
 * Turns the server's raw stream information into the JSON shown to users, tolerating missing or
 * oddly typed fields instead of failing. StreamDTO assembles the whole view and leaves mirror and
 * source entries to a function it is handed, so the plain view and the one with the existence
 * check share the rest. The plain view can also be had as text, which is kept with the handle and
 * reused. Get supplies a fallback for a field, while CopyIfSet leaves out one that is empty.
 */
#include "stream/dto.h"

#include <functional>
#include <map>
#include <vector>

#include "httputil/respond.h"
#include "natsutil/duration.h"
#include "stream/config_dto.h"

namespace zorv::stream {
namespace {

using OJson = nlohmann::ordered_json;
using Json = nlohmann::json;

// Serves both as the fallback for a missing time and as the mark of an unset one, which
// StreamStateToDTO leaves out.
constexpr char kZeroTime[] = "0001-01-01T00:00:00Z";

// A missing key, a null and a value of a type that does not convert all give the fallback, so one
// odd field does not break the view: "lag": "x" read as uint64_t with fallback 0 gives 0.
template <typename T>
T Get(const Json& j, const char* key, T fallback) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return fallback;
  try {
    return it->get<T>();
  } catch (const Json::exception&) {
    return fallback;
  }
}

// Copies a key when the server sent it with a non-empty value.
void CopyIfSet(OJson& out, const Json& in, const char* key) {
  auto it = in.find(key);
  if (it == in.end() || it->is_null()) return;
  if ((it->is_string() || it->is_array() || it->is_object()) && it->empty()) return;
  // Zero and false count as empty too: "num_deleted": 0 adds no key, while 3 is copied.
  if (it->is_number() && it->get<double>() == 0) return;
  if (it->is_boolean() && !it->get<bool>()) return;
  out[key] = *it;
}

// Writes external only when the server sent an object there; SourceInfoWithExistence reads the
// key's presence as the sign of a source outside this account.
OJson SourceInfoToDTO(const Json& source) {
  OJson j;
  j["name"] = Get<std::string>(source, "name", "");
  if (auto ext = source.find("external"); ext != source.end() && ext->is_object()) {
    j["external"] = {{"api", Get<std::string>(*ext, "api", "")}, {"deliver", Get<std::string>(*ext, "deliver", "")}};
  }
  j["lag"] = Get<uint64_t>(source, "lag", 0);
  j["active"] = Get<int64_t>(source, "active", 0);
  if (auto err = source.find("error"); err != source.end() && err->is_object()) {
    OJson e;
    e["code"] = Get<int64_t>(*err, "code", 0);
    CopyIfSet(e, *err, "err_code");
    CopyIfSet(e, *err, "description");
    j["error"] = std::move(e);
  }
  return j;
}

OJson SourceInfoWithExistence(const Json& source, const std::map<std::string, bool>& exists) {
  OJson j = SourceInfoToDTO(source);
  if (j.contains("external")) return j;
  auto found = exists.find(j["name"].get<std::string>());
  // A name the lookup did not return counts as not existing.
  j["exists"] = found != exists.end() && found->second;
  return j;
}

// The names of the mirror and sources of this account (those without
// external prefixes).
std::vector<std::string> LocalSourceNames(const Json& info) {
  std::vector<std::string> names;
  auto add = [&](const Json& source) {
    if (!source.is_object()) return;
    if (auto ext = source.find("external"); ext != source.end() && ext->is_object()) return;
    names.push_back(Get<std::string>(source, "name", ""));
  };
  if (auto mirror = info.find("mirror"); mirror != info.end()) add(*mirror);
  if (auto sources = info.find("sources"); sources != info.end() && sources->is_array()) {
    for (const Json& s : *sources) add(s);
  }
  return names;
}

OJson StreamDTO(const Json& info, const std::function<OJson(const Json&)>& source_view) {
  static const Json kNone = Json::object();
  auto config = info.find("config");
  OJson j;
  j["config"] = StreamConfigViewToJSON(StreamConfigToView(config != info.end() ? *config : kNone));
  auto state = info.find("state");
  j["state"] = StreamStateToDTO(state != info.end() ? *state : kNone);
  j["created"] = Get<std::string>(info, "created", kZeroTime);
  auto cluster_info = info.find("cluster");
  // An absent cluster is passed as null and comes back as null, so the key is left out of the
  // view.
  OJson cluster = ClusterInfoToDTO(cluster_info != info.end() ? *cluster_info : Json());
  if (!cluster.is_null()) j["cluster"] = std::move(cluster);
  if (auto mirror = info.find("mirror"); mirror != info.end() && mirror->is_object()) {
    j["mirror"] = source_view(*mirror);
  }
  if (auto sources = info.find("sources"); sources != info.end() && sources->is_array() && !sources->empty()) {
    OJson list = OJson::array();
    for (const Json& s : *sources) {
      if (s.is_object()) list.push_back(source_view(s));
    }
    j["sources"] = std::move(list);
  }
  if (auto alternates = info.find("alternates"); alternates != info.end() && alternates->is_array() &&
                                                 !alternates->empty()) {
    j["alternates"] = *alternates;
  }
  return j;
}

}  // namespace

OJson StreamStateToDTO(const Json& s) {
  OJson j;
  j["messages"] = Get<uint64_t>(s, "messages", 0);
  j["bytes"] = Get<uint64_t>(s, "bytes", 0);
  j["first_seq"] = Get<uint64_t>(s, "first_seq", 0);
  // A time equal to kZeroTime, whether sent or filled in by the fallback, is left out.
  if (std::string t = Get<std::string>(s, "first_ts", kZeroTime); t != kZeroTime) j["first_ts"] = t;
  j["last_seq"] = Get<uint64_t>(s, "last_seq", 0);
  if (std::string t = Get<std::string>(s, "last_ts", kZeroTime); t != kZeroTime) j["last_ts"] = t;
  CopyIfSet(j, s, "num_deleted");
  CopyIfSet(j, s, "deleted");
  CopyIfSet(j, s, "num_subjects");
  CopyIfSet(j, s, "subjects");
  OJson lost = {{"messages", 0}, {"bytes", 0}};
  if (auto l = s.find("lost"); l != s.end() && l->is_object()) {
    auto msgs = l->find("msgs");
    // The view gives the length of the list, not the list itself: msgs [4, 7] becomes messages 2.
    lost["messages"] = msgs != l->end() && msgs->is_array() ? msgs->size() : 0;
    lost["bytes"] = Get<uint64_t>(*l, "bytes", 0);
  }
  j["lost"] = std::move(lost);
  j["consumer_count"] = Get<int64_t>(s, "consumer_count", 0);
  return j;
}

OJson ClusterInfoToDTO(const Json& c) {
  if (!c.is_object()) return nullptr;
  // Made an object from the start, so a cluster without any set key gives {} and not null, which
  // StreamDTO would drop.
  OJson j = OJson::object();
  CopyIfSet(j, c, "name");
  CopyIfSet(j, c, "leader");
  if (auto replicas = c.find("replicas"); replicas != c.end() && replicas->is_array() && !replicas->empty()) {
    OJson list = OJson::array();
    for (const Json& r : *replicas) {
      OJson p;
      p["name"] = Get<std::string>(r, "name", "");
      p["current"] = Get<bool>(r, "current", false);
      if (Get<bool>(r, "offline", false)) p["offline"] = true;
      std::string active = natsutil::HumanizeDuration(Get<int64_t>(r, "active", 0));
      p["active"] = active;
      p["active_string"] = active;
      CopyIfSet(p, r, "lag");
      list.push_back(std::move(p));
    }
    j["replicas"] = std::move(list);
  }
  return j;
}

OJson StreamToDTO(const StreamHandle& stream) { return StreamDTO(*stream.Info(), SourceInfoToDTO); }

std::shared_ptr<const std::string> StreamViewText(const StreamHandle& stream) {
  if (auto kept = stream.ViewText()) return kept;
  // One pointer serves both the view and KeepViewText, so the text is handed over with the very
  // information it was made from, even if the handle's information is replaced meanwhile.
  StreamHandle::InfoPtr info = stream.Info();
  auto text = std::make_shared<const std::string>(httputil::ToJsonText(StreamDTO(*info, SourceInfoToDTO), false));
  stream.KeepViewText(info, text);
  return text;
}

OJson StreamToDTOWithExistenceCheck(const StreamHandle& stream, const std::string& connection_id,
                                    StreamServiceInterface& streams) {
  StreamHandle::InfoPtr info = stream.Info();
  const std::vector<std::string> names = LocalSourceNames(*info);
  // No StreamsExist call is made when there is no local name to ask about; otherwise one call
  // covers the mirror and all sources.
  const std::map<std::string, bool> exists =
      names.empty() ? std::map<std::string, bool>{} : streams.StreamsExist(connection_id, names);
  return StreamDTO(*info, [&](const Json& source) { return SourceInfoWithExistence(source, exists); });
}

OJson StreamStatsToDTO(const StreamStats& s) {
  auto list = [](const std::vector<StreamStats::Entry>& entries, const char* key) {
    OJson out = OJson::array();
    // The value goes under the key given by the caller: 5 for orders becomes {"stream_name":
    // "orders", "msgs": 5} in biggest_by_msgs.
    for (const auto& e : entries) out.push_back({{"stream_name", e.stream_name}, {key, e.value}});
    return out;
  };
  OJson j;
  j["count"] = s.count;
  j["bytes"] = s.bytes;
  j["messages"] = s.messages;
  j["consumers"] = s.consumers;
  j["biggest_by_bytes"] = list(s.biggest_by_bytes, "bytes");
  j["biggest_by_msgs"] = list(s.biggest_by_msgs, "msgs");
  j["biggest_by_consumers"] = list(s.biggest_by_consumers, "consumers");
  j["storage_stats"] = {{"memory", s.memory}, {"file", s.file}};
  return j;
}

}  // namespace zorv::stream
