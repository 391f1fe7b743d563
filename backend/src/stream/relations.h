// The graph of the streams related to one stream: the stream it mirrors,
// those it sources from, those that mirror or source from it, and those its
// republished messages land in or that republish into it. A tree rooted at
// the stream, expanded depth-first.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "logging/logger.h"
#include "stream/service.h"

namespace zorv::stream {

inline constexpr int kDefaultRelationsDepth = 3;

// maxDepth from a query text: 1 to 10, anything else the default.
int RelationsDepth(const std::optional<std::string>& text);

struct MatchedSubject {
  std::string source;  // a subject of the republishing stream
  std::string target;  // that subject after the republish mapping
};

// The republish pairs that connect `from` to `to` (configurations as the
// server has them); empty when none does.
std::vector<MatchedSubject> RepublishMatches(const nlohmann::json& from, const nlohmann::json& to,
                                             const logging::Logger& log);

class StreamRelations {
 public:
  StreamRelations(StreamService& streams, logging::Logger log) : streams_(streams), log_(std::move(log)) {}

  // StreamRelationsDTO: root_node, max_depth, current_depth.
  base::Result<nlohmann::ordered_json> Get(const std::string& connection_id, const std::string& name, int max_depth,
                                           bool disable_cache);

 private:
  struct Node;
  struct Walk;
  void Expand(Walk& walk, Node& node, int depth);
  void AddChild(Walk& walk, Node& parent, Node child, int depth);
  Node FetchNode(const std::string& connection_id, const std::string& name, const std::string& relation,
                 bool external);

  StreamService& streams_;
  logging::Logger log_;
};

}  // namespace zorv::stream
