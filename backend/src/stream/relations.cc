/*
 * Builds the tree of streams related to one stream and returns it as JSON. Get lists the streams,
 * creates the root Node and calls Expand, which reads relations from the node's own configuration
 * and then scans the list for streams that point back at it. Each relation becomes a child through
 * FetchNode and goes to AddChild, which expands it in turn before moving it into the parent. One
 * Walk is shared by the whole recursion and stops cycles and repeated expansion. Node::ToJSON
 * writes the finished tree.
 */
#include "stream/relations.h"

#include <algorithm>
#include <memory>
#include <tuple>

#include "base/json_members.h"
#include "base/numbers.h"
#include "natsutil/subject_mapper.h"
#include "stream/config_dto.h"
#include "stream/dto.h"

namespace zorv::stream {
namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// The lists of a node, in the answer's key order.
constexpr const char* kListKeys[] = {"my_source_streams", "mirrors_that_mirror_me", "streams_that_source_me",
                                     "my_republish_target_streams", "streams_that_republish_to_me"};

// Where a relation kind puts the child: an index into kListKeys, or -1 for
// my_mirror_source.
int ListOf(const std::string& relation) {
  // The numbers are positions in kListKeys and in Node::lists, so an entry added or moved there
  // must be changed here too.
  if (relation == "my_source") return 0;
  if (relation == "mirrors_me") return 1;
  if (relation == "sourced_by_me") return 2;
  if (relation == "my_republish_target") return 3;
  if (relation == "republished_by_me") return 4;
  return -1;
}

// The configuration view's JSON (mirror and sources as StreamSourceDTO).
OJson ConfigView(const Json& config) { return StreamConfigViewToJSON(StreamConfigToView(config)); }

// Stands in for the view of a stream that could not be fetched: a default configuration with just
// the name, and the zero time as creation date.
OJson NameOnlyView(const std::string& name) {
  StreamConfigView config;
  config.name = name;
  return OJson{{"config", StreamConfigViewToJSON(config)}, {"created", "0001-01-01T00:00:00Z"}};
}

bool IsExternal(const OJson& source) { return source.is_object() && source.contains("external"); }

std::vector<std::string> Subjects(const Json& config) {
  std::vector<std::string> subjects;
  if (auto it = config.find("subjects"); it != config.end() && it->is_array()) {
    for (const Json& s : *it) {
      if (s.is_string()) subjects.push_back(s.get<std::string>());
    }
  }
  return subjects;
}

}  // namespace

// One stream in the tree, owning its children. The members after relation_type are filled as the
// relation requires, and ToJSON leaves out those that stayed empty or null.
struct StreamRelations::Node {
  std::string name;
  OJson view;  // null when there is none
  Json config;  // the server's configuration, when fetched
  std::string relation_type;
  std::vector<Node> lists[5];
  // Held by pointer because a Node cannot contain another Node by value; null when there is no
  // mirror source to show.
  std::unique_ptr<Node> mirror_source;
  bool not_found = false;
  std::string error_message;
  OJson matched_subjects;
  OJson source_config;
  OJson mirror_config;

  OJson ToJSON() const {
    OJson j;
    j["stream"] = view;
    j["relation_type"] = relation_type;
    for (int i = 0; i < 5; ++i) {
      if (lists[i].empty()) continue;
      OJson list = OJson::array();
      for (const Node& child : lists[i]) list.push_back(child.ToJSON());
      j[kListKeys[i]] = std::move(list);
    }
    if (mirror_source) j["my_mirror_source"] = mirror_source->ToJSON();
    if (not_found) j["not_found"] = true;
    if (!error_message.empty()) j["error_message"] = error_message;
    // For JSON values empty() is true for null as well as for an empty array, so relations without
    // republishing omit the key.
    if (!matched_subjects.empty()) j["matched_subjects"] = matched_subjects;
    if (!source_config.is_null()) j["source_config"] = source_config;
    if (!mirror_config.is_null()) j["mirror_config"] = mirror_config;
    return j;
  }
};

// State of one Get call. visited grows until the call ends; path holds just the streams from the
// root down to the node being expanded.
struct StreamRelations::Walk {
  std::string connection_id;
  int max_depth = kDefaultRelationsDepth;
  std::vector<StreamHandlePtr> streams;  // sorted by name
  std::set<std::string> visited;
  std::set<std::string> path;

  std::string Key(const std::string& name) const { return connection_id + ":" + name; }
};

int RelationsDepth(const std::optional<std::string>& text) {
  if (!text) return kDefaultRelationsDepth;
  std::optional<int64_t> depth = base::ParseInt64(*text);
  // Values out of range are not clamped: "11" gives 3, not 10.
  if (!depth || *depth < 1 || *depth > 10) return kDefaultRelationsDepth;
  return static_cast<int>(*depth);
}

std::vector<MatchedSubject> RepublishMatches(const Json& from, const Json& to, const logging::Logger& log) {
  auto republish = from.find("republish");
  if (republish == from.end() || !republish->is_object()) return {};
  const std::string src = base::StringMember(*republish, "src");
  const std::string dest = base::StringMember(*republish, "dest");
  if (src.empty() || dest.empty()) return {};
  auto mapper = natsutil::NewSubjectMapper(src, dest);
  if (!mapper.ok()) {
    log.Debug("Invalid republish template, skipping",
              {{"sourceStream", base::StringMember(from, "name")}, {"republishSource", src}, {"republishDest", dest}});
    return {};
  }
  std::vector<MatchedSubject> matches;
  const std::vector<std::string> targets = Subjects(to);
  for (const std::string& subject : Subjects(from)) {
    auto mapped = mapper->Transform(subject);
    // A subject the rule cannot transform adds no pair, and the others are still tried.
    if (!mapped.ok()) continue;
    for (const std::string& pattern : targets) {
      auto matched = natsutil::MatchSubject(*mapped, pattern);
      if (!matched.ok()) {
        log.Warn("Error matching subject against pattern", {{"subject", *mapped}, {"pattern", pattern}});
        continue;
      }
      if (matched->matched) matches.push_back({subject, *mapped});
    }
  }
  return matches;
}

base::Result<OJson> StreamRelations::Get(const std::string& connection_id, const std::string& name, int max_depth,
                                         bool disable_cache) {
  ListQuery query;
  query.refresh = disable_cache;
  // Expand looks up each node in this list, so leaving internal streams out would lose their
  // relations, even those of an internal root.
  query.include_internal = true;
  auto streams = streams_.GetStreams(connection_id, query);
  if (!streams.ok()) return base::Error::Wrap("failed to get streams", streams.error());
  auto root_stream = streams_.GetStream(connection_id, name);
  if (!root_stream.ok()) return base::Error::Wrap("failed to get root stream", root_stream.error());

  Walk walk{connection_id, max_depth, std::move(streams->items), {}, {}};
  Node root;
  root.name = name;
  root.config = (*root_stream)->Config();
  root.view = StreamToDTOWithExistenceCheck(**root_stream, connection_id, streams_);
  root.relation_type = "central";
  // The root counts as depth 1, so max_depth 1 shows its direct relations and max_depth 3 reaches
  // three levels below it.
  Expand(walk, root, 1);
  OJson answer;
  answer["root_node"] = root.ToJSON();
  answer["max_depth"] = max_depth;
  answer["current_depth"] = max_depth;
  return answer;
}

StreamRelations::Node StreamRelations::FetchNode(const std::string& connection_id, const std::string& name,
                                                 const std::string& relation, bool external) {
  Node node;
  node.name = name;
  node.relation_type = relation;
  auto fetched = streams_.GetStream(connection_id, name);
  // A failed fetch still yields a node, so the relation stays visible with its error. For an
  // external stream the failure is expected and not_found stays false.
  if (!fetched.ok()) {
    if (external) {
      log_.Debug("External stream not fetchable (expected)", {{"streamName", name}, logging::Err(fetched.error())});
    } else {
      log_.Warn("Internal stream not found", {{"streamName", name}, logging::Err(fetched.error())});
    }
    node.view = NameOnlyView(name);
    node.not_found = !external;
    node.error_message = fetched.error().message();
    return node;
  }
  node.config = (*fetched)->Config();
  node.view = StreamToDTOWithExistenceCheck(**fetched, connection_id, streams_);
  return node;
}

void StreamRelations::AddChild(Walk& walk, Node& parent, Node child, int depth) {
  const std::string key = walk.Key(child.name);
  // If A mirrors B, expanding B below A finds A again as "mirrors_me"; without this check A would
  // appear as its own descendant.
  if (walk.path.count(key) > 0) return;  // the node itself or an ancestor
  // A stream expanded elsewhere is still added, but as a leaf: if A sources B and C, and both
  // source D, D's own relations appear under B alone. The expansion must precede the moves below,
  // which empty child.
  if (depth < walk.max_depth && walk.visited.count(key) == 0) Expand(walk, child, depth + 1);
  const int list = ListOf(child.relation_type);
  if (list < 0) {
    parent.mirror_source = std::make_unique<Node>(std::move(child));
  } else {
    parent.lists[list].push_back(std::move(child));
  }
}

void StreamRelations::Expand(Walk& walk, Node& node, int depth) {
  if (depth > walk.max_depth || node.view.is_null()) return;
  const std::string key = walk.Key(node.name);
  if (!walk.visited.insert(key).second) return;
  walk.path.insert(key);
  // Takes the key off the path on every way out, including the early return below. A key left
  // behind would make AddChild drop that stream from other branches.
  struct LeavePath {
    Walk& walk;
    const std::string& key;
    ~LeavePath() { walk.path.erase(key); }
  } leave{walk, key};

  const OJson& config_view = node.view["config"];
  if (auto mirror = config_view.find("mirror"); mirror != config_view.end() && mirror->is_object()) {
    Node child = FetchNode(walk.connection_id, mirror->value("name", ""), "my_mirror_source",
                           IsExternal(*mirror));
    // The relation's details are set before AddChild, which takes the child over.
    child.mirror_config = *mirror;
    AddChild(walk, node, std::move(child), depth);
  }
  if (auto sources = config_view.find("sources"); sources != config_view.end() && sources->is_array()) {
    for (const OJson& source : *sources) {
      if (!source.is_object()) continue;
      Node child = FetchNode(walk.connection_id, source.value("name", ""), "my_source", IsExternal(source));
      child.source_config = source;
      AddChild(walk, node, std::move(child), depth);
    }
  }
  // The relations above come from the node's own configuration; those below need the other
  // streams. A node missing from the list keeps the children found so far.
  auto self = std::find_if(walk.streams.begin(), walk.streams.end(),
                           [&](const StreamHandlePtr& s) { return s->name() == node.name; });
  if (self == walk.streams.end()) {
    log_.Warn("Could not find node stream in streams collection", {{"streamName", node.name}});
    return;
  }
  const Json self_config = (*self)->Config();
  // The node itself is in this list too; if it matches, AddChild drops it because its key is on
  // the path.
  for (const StreamHandlePtr& other : walk.streams) {
    const Json other_config = other->Config();
    const OJson other_view = ConfigView(other_config);
    if (auto mirror = other_view.find("mirror");
        mirror != other_view.end() && mirror->is_object() && mirror->value("name", "") == node.name) {
      Node child = FetchNode(walk.connection_id, other->name(), "mirrors_me", false);
      child.mirror_config = *mirror;
      AddChild(walk, node, std::move(child), depth);
    }
    if (auto sources = other_view.find("sources"); sources != other_view.end() && sources->is_array()) {
      // A stream that names the node in two source entries gives two children, each with its own
      // source_config.
      for (const OJson& source : *sources) {
        if (!source.is_object() || source.value("name", "") != node.name) continue;
        Node child = FetchNode(walk.connection_id, other->name(), "sourced_by_me", false);
        child.source_config = source;
        AddChild(walk, node, std::move(child), depth);
      }
    }
    // The same matching runs in both directions: first this node republishing into the other
    // stream, then the other into this node.
    for (const auto& [from, to, relation] : {std::tuple{&self_config, &other_config, "my_republish_target"},
                                             std::tuple{&other_config, &self_config, "republished_by_me"}}) {
      std::vector<MatchedSubject> matches = RepublishMatches(*from, *to, log_);
      if (matches.empty()) continue;
      Node child = FetchNode(walk.connection_id, other->name(), relation, false);
      child.matched_subjects = OJson::array();
      for (const MatchedSubject& m : matches) child.matched_subjects.push_back({{"source", m.source}, {"target", m.target}});
      AddChild(walk, node, std::move(child), depth);
    }
  }
}

}  // namespace zorv::stream
