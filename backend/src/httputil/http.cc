/*
 * Implements the header list, the query readers and the router. Registering a route splits its
 * full pattern into segments and appends it to one table that the root router shares with its
 * sub-routers. Serving runs the root's middleware around a dispatch step, which tries each route
 * against the path, keeps the best-ranked one for the method, checks its decoded parameters and
 * calls its handler. No lock guards the table, so registration has to be finished before requests
 * are served on other threads.
 */
#include "httputil/http.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include <boost/url/pct_string_view.hpp>

#include "base/ascii.h"
#include "errutil/control_characters.h"

namespace zorv::httputil {
namespace {

// Decodes percent escapes once; a text with an invalid escape is kept as it
// is.
std::string Decode(std::string_view text, bool plus_as_space) {
  // The escapes are validated here, before any decoding. A text such as "a+b%zz" fails as a whole
  // and comes back raw, its '+' included.
  auto encoded = boost::urls::make_pct_string_view(text);
  if (!encoded) return std::string(text);
  boost::urls::encoding_opts options;
  options.space_as_plus = plus_as_space;
  return encoded->decode(options);
}

// Query keys and values: '+' means a space, then percent escapes.
std::string QueryDecode(std::string_view text) { return Decode(text, /*plus_as_space=*/true); }

// Calls fn(key, value) for every parameter of a raw query, decoded.
template <typename Fn>
void ForEachQueryParam(std::string_view raw_query, Fn fn) {
  // Pairs are split before they are decoded, so an escaped "%26" or "%3D" stays inside its key or
  // value. "a=1&&b" gives ("a", "1") and ("b", ""): the empty piece is skipped, and a key without
  // '=' has an empty value. fn returns false to stop the scan.
  while (!raw_query.empty()) {
    const size_t amp = raw_query.find('&');
    std::string_view pair = raw_query.substr(0, amp);
    raw_query = amp == std::string_view::npos ? std::string_view() : raw_query.substr(amp + 1);
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    std::string key = QueryDecode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : QueryDecode(pair.substr(eq + 1));
    if (!fn(key, value)) return;
  }
}

// "/a/b/" -> {"a", "b", ""}; "/" -> {""}.
std::vector<std::string> SplitPath(std::string_view path) {
  // Only one leading slash goes, so "//a" gives {"", "a"}.
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::vector<std::string> segments;
  while (true) {
    const size_t slash = path.find('/');
    segments.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

// Puts exactly one slash at the seam when the pattern has at most one in front: "/api/" and
// "users" give "/api/users", and "/api" with an empty pattern gives "/api/".
std::string JoinPattern(std::string_view prefix, std::string_view pattern) {
  std::string joined(prefix);
  while (!joined.empty() && joined.back() == '/') joined.pop_back();
  if (pattern.empty() || pattern.front() != '/') joined += '/';
  joined += pattern;
  return joined;
}

// The numbers are the ranking itself: MatchRoute collects them and ServeHTTP compares them, so a
// more specific kind needs a higher value.
enum class SegmentKind { kWildcard = 0, kParam = 1, kLiteral = 2 };

struct Segment {
  SegmentKind kind;
  std::string text;  // literal text or parameter name
};

// A "*" belongs at the end, because MatchRoute returns as soon as it reaches one. The size test
// comes first since front() and back() are undefined on an empty segment.
std::vector<Segment> ParsePattern(std::string_view pattern) {
  std::vector<Segment> segments;
  for (std::string& part : SplitPath(pattern)) {
    if (part == "*") {
      segments.push_back({SegmentKind::kWildcard, "*"});
    } else if (part.size() >= 2 && part.front() == '{' && part.back() == '}') {
      segments.push_back({SegmentKind::kParam, part.substr(1, part.size() - 2)});
    } else {
      segments.push_back({SegmentKind::kLiteral, std::move(part)});
    }
  }
  return segments;
}

bool IsWildcardMethod(std::string_view method) { return method == "*"; }

}  // namespace

// ---- Headers ----

std::string Headers::Get(std::string_view name) const {
  for (const auto& [key, value] : entries_) {
    if (base::EqualsIgnoreCase(key, name)) return value;
  }
  return {};
}

std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : entries_) {
    if (base::EqualsIgnoreCase(key, name)) values.push_back(value);
  }
  return values;
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const auto& entry) { return base::EqualsIgnoreCase(entry.first, name); });
}

void Headers::Set(std::string_view name, std::string value) {
  // Removing first drops every spelling of the name; the new value then goes to the end of the
  // list, not to the old position.
  Del(name);
  Add(name, std::move(value));
}

void Headers::Add(std::string_view name, std::string value) {
  entries_.emplace_back(std::string(name), std::move(value));
}

void Headers::Del(std::string_view name) {
  std::erase_if(entries_, [&](const auto& entry) { return base::EqualsIgnoreCase(entry.first, name); });
}

// ---- Request ----

std::string Request::PathParam(std::string_view name) const {
  auto it = path_params.find(name);
  return it == path_params.end() ? std::string() : it->second;
}

std::string Request::Query(std::string_view name) const {
  return QueryValue(name).value_or(std::string());
}

// Tells an absent parameter (nullopt) from an empty one ("?x" or "?x="), a difference Query drops.
// The callback returns false on the first match, which ends the scan.
std::optional<std::string> Request::QueryValue(std::string_view name) const {
  std::optional<std::string> found;
  ForEachQueryParam(raw_query, [&](const std::string& key, std::string& value) {
    if (key != name) return true;
    found = std::move(value);
    return false;
  });
  return found;
}

std::vector<std::string> Request::QueryValues(std::string_view name) const {
  std::vector<std::string> values;
  ForEachQueryParam(raw_query, [&](const std::string& key, std::string& value) {
    if (key == name) values.push_back(std::move(value));
    return true;
  });
  return values;
}

base::Result<std::string> Request::NameQuery(std::string_view name) const {
  std::string value = Query(name);
  // The check sees the decoded value, so an escaped "%0A" is caught too.
  if (base::Status checked = errutil::CheckNoControlCharacters(name, value); !checked.ok()) return checked.error();
  return value;
}

base::Result<std::vector<std::string>> Request::NameQueryValues(std::string_view name) const {
  std::vector<std::string> values = QueryValues(name);
  // One bad value fails the whole list.
  for (const std::string& value : values) {
    if (base::Status checked = errutil::CheckNoControlCharacters(name, value); !checked.ok()) return checked.error();
  }
  return values;
}

std::string PercentDecode(std::string_view text) { return Decode(text, /*plus_as_space=*/false); }

// ---- Router ----

struct Router::Table {
  // The segments hold the full pattern, sub-router prefix included, so matching needs no knowledge
  // of routers.
  struct Route {
    std::string method;  // "*" for every method
    std::vector<Segment> segments;
    Handler handler;  // already wrapped in its router's middleware
  };
  std::vector<Route> routes;
};

namespace {

void WritePlainText(ResponseWriter& w, int status, std::string_view text) {
  // Headers are set before the status, since they may change only until it is written.
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  w.Write(std::string(text) + "\n");
}

// Specificity of a route for a path, or nullopt when it does not match. Fills
// params on a match. Compared lexicographically: literals beat parameters,
// parameters beat the wildcard.
std::optional<std::vector<int>> MatchRoute(const std::vector<Segment>& pattern,
                                           const std::vector<std::string>& path,
                                           std::map<std::string, std::string, std::less<>>& params) {
  std::vector<int> rank;
  // Collected apart from params, so a pattern that fails at a later segment leaves the caller's
  // map untouched.
  std::map<std::string, std::string, std::less<>> found;
  size_t i = 0;
  for (; i < pattern.size(); ++i) {
    const Segment& segment = pattern[i];
    if (segment.kind == SegmentKind::kWildcard) {
      std::string rest;
      for (size_t j = i; j < path.size(); ++j) {
        if (j > i) rest += '/';
        rest += path[j];
      }
      found["*"] = PercentDecode(rest);
      rank.push_back(static_cast<int>(SegmentKind::kWildcard));
      params = std::move(found);
      return rank;
    }
    if (i >= path.size()) return std::nullopt;
    if (segment.kind == SegmentKind::kLiteral) {
      // Literals are compared with the raw segment, so a percent-encoded spelling of a literal
      // does not match.
      if (segment.text != path[i]) return std::nullopt;
    } else {
      // An empty last segment is an empty parameter, for its handler to refuse
      // with a message of its own; an empty segment inside the path matches nothing.
      if (path[i].empty() && i + 1 < path.size()) return std::nullopt;
      // Decoding after the split keeps an escaped slash inside its parameter: the segment "a%2Fb"
      // becomes "a/b".
      found[segment.text] = PercentDecode(path[i]);
    }
    rank.push_back(static_cast<int>(segment.kind));
  }
  // Segments left over in the path mean the pattern is too short for it.
  if (i != path.size()) return std::nullopt;
  params = std::move(found);
  return rank;
}

}  // namespace

Router::Router() : table_(std::make_shared<Table>()), is_root_(true) {}

Router::Router(std::shared_ptr<Table> table, std::string prefix, std::vector<Middleware> middleware)
    : table_(std::move(table)), prefix_(std::move(prefix)), middleware_(std::move(middleware)),
      is_root_(false) {}

Router::~Router() = default;

void Router::Use(Middleware middleware) { middleware_.push_back(std::move(middleware)); }

void Router::Get(std::string_view pattern, Handler handler) { Handle("GET", pattern, std::move(handler)); }
void Router::Put(std::string_view pattern, Handler handler) { Handle("PUT", pattern, std::move(handler)); }
void Router::Delete(std::string_view pattern, Handler handler) {
  Handle("DELETE", pattern, std::move(handler));
}
void Router::HandleAny(std::string_view pattern, Handler handler) {
  Handle("*", pattern, std::move(handler));
}

void Router::Handle(std::string_view method, std::string_view pattern, Handler handler) {
  // Wrapping at registration fixes the middleware of a sub-router's route: a later Use does not
  // reach it. For the root this returns the handler unchanged.
  Handler wrapped = Wrap(std::move(handler));
  // "/" inside a sub-router also answers the prefix itself ("/api" and "/api/").
  if (!prefix_.empty() && (pattern == "/" || pattern.empty())) {
    // Has to copy wrapped, because the registration below moves from it.
    table_->routes.push_back({std::string(method), ParsePattern(prefix_), wrapped});
  }
  table_->routes.push_back(
      {std::string(method), ParsePattern(JoinPattern(prefix_, pattern)), std::move(wrapped)});
}

Router& Router::Route(std::string_view prefix, const std::function<void(Router&)>& build) {
  // The root's middleware runs around the whole router, so sub-routers of the
  // root inherit nothing at registration time.
  std::vector<Middleware> inherited = is_root_ ? std::vector<Middleware>() : middleware_;
  // The child gets a copy of the middleware list, so a later Use on this router does not reach it.
  // Holding children by pointer keeps returned references valid when the vector grows.
  children_.push_back(std::unique_ptr<Router>(
      new Router(table_, JoinPattern(prefix_, prefix), std::move(inherited))));
  Router& child = *children_.back();
  build(child);
  return child;
}

// Goes backwards so that the first middleware added ends up outermost: {A, B} gives A(B(handler)).
// Inherited entries stand first in the list, so a parent's middleware runs around the child's own.
Handler Router::Wrap(Handler handler) const {
  if (is_root_) return handler;
  for (auto it = middleware_.rbegin(); it != middleware_.rend(); ++it) handler = (*it)(std::move(handler));
  return handler;
}

void Router::ServeHTTP(ResponseWriter& w, Request& r) {
  std::shared_ptr<const Table> table = table_;
  // The lambda captures its own shared pointer to the table, so it does not depend on this router.
  Handler dispatch = [table](ResponseWriter& w, Request& r) {
    const std::vector<std::string> path = SplitPath(r.path);
    const Table::Route* best = nullptr;
    std::optional<std::vector<int>> best_rank;
    std::map<std::string, std::string, std::less<>> best_params;
    std::vector<std::string> allowed;
    for (const Table::Route& route : table->routes) {
      std::map<std::string, std::string, std::less<>> params;
      std::optional<std::vector<int>> rank = MatchRoute(route.segments, path, params);
      if (!rank) continue;
      // Methods are noted before the method filter below, so a path known only under other methods
      // ends in 405, not 404. Routes for every method need no entry: once one matches, a handler
      // is found and 405 is not reached.
      if (!IsWildcardMethod(route.method) &&
          std::find(allowed.begin(), allowed.end(), route.method) == allowed.end()) {
        allowed.push_back(route.method);
      }
      if (!IsWildcardMethod(route.method) && route.method != r.method) continue;
      // Vectors compare from the first segment on: for "/users/me" the literal pattern ranks {2,
      // 2} and beats "/users/{id}" with {2, 1}. The strict comparison lets the route registered
      // first win a tie, even when it is one for every method.
      if (!best_rank || *rank > *best_rank) {
        best = &route;
        best_rank = std::move(rank);
        best_params = std::move(params);
      }
    }
    if (best != nullptr) {
      for (const auto& [name, value] : best_params) {
        // The wildcard's value is called "path" in the error text, as "*" would mean nothing to a
        // client.
        const std::string_view field = name == "*" ? std::string_view("path") : std::string_view(name);
        if (base::Status checked = errutil::CheckNoControlCharacters(field, value); !checked.ok()) {
          WritePlainText(w, 400, checked.error().message());
          return;
        }
      }
      r.path_params = std::move(best_params);
      best->handler(w, r);
      return;
    }
    if (!allowed.empty()) {
      for (const std::string& method : allowed) w.Header().Add("Allow", method);
      w.WriteHeader(405);
      return;
    }
    WritePlainText(w, 404, "404 page not found");
  };
  // Wraps the dispatch step rather than single handlers, so it also runs around 404 and 405
  // answers. path_params is filled inside dispatch, so middleware cannot read this route's
  // parameters before it calls the next handler.
  for (auto it = middleware_.rbegin(); it != middleware_.rend(); ++it) dispatch = (*it)(std::move(dispatch));
  dispatch(w, r);
}

}  // namespace zorv::httputil
