/*
 * Works out once, when a route is bound, which parameters of its path name parts of a subject,
 * then checks their values on each request before the handler runs. The kind of a parameter
 * follows from the literal segment before it. RefusedLongNames makes the same check for names a
 * handler has at hand itself.
 */
#include "feature/subject_names.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "httputil/respond.h"

namespace zorv::feature {
namespace {

using natsutil::NameKind;

struct NameParam {
  std::string param;  // without the braces
  NameKind kind;
};

// An unlisted segment gives nullopt, which leaves the parameter after it unchecked.
std::optional<NameKind> KindAfter(std::string_view segment) {
  if (segment == "streams") return NameKind::kStream;
  if (segment == "consumers") return NameKind::kConsumer;
  if (segment == "kv_buckets") return NameKind::kBucket;
  if (segment == "keys") return NameKind::kKey;
  if (segment == "object_stores") return NameKind::kObjectStore;
  if (segment == "microservices") return NameKind::kService;
  if (segment == "stats") return NameKind::kServiceId;
  if (segment == "servers") return NameKind::kServerId;
  return std::nullopt;
}

// Empty segments are dropped: "/a//b/" gives "a" and "b". The results are views into path and must
// not outlive it.
std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) segments.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return segments;
}

std::vector<NameParam> NameParams(std::string_view path) {
  std::vector<NameParam> params;
  std::vector<std::string_view> segments = Segments(path);
  // Starts at 1 because the kind comes from the segment before.
  for (size_t i = 1; i < segments.size(); ++i) {
    std::string_view segment = segments[i];
    if (segment.size() < 3 || segment.front() != '{' || segment.back() != '}') continue;
    if (std::optional<NameKind> kind = KindAfter(segments[i - 1])) {
      // Copied, since the parameters are kept in the handler after path may be gone.
      params.push_back({std::string(segment.substr(1, segment.size() - 2)), *kind});
    }
  }
  return params;
}

}  // namespace

// After true the response is written, so the caller must return without writing another.
bool RefusedLongNames(httputil::ResponseWriter& w, std::initializer_list<natsutil::SubjectName> names) {
  base::Status fits = natsutil::CheckNamesFit(names);
  if (fits.ok()) return false;
  httputil::SendValidationError(w, fits.error());
  return true;
}

httputil::Handler GuardSubjectNames(std::string_view path, httputil::Handler handler) {
  std::vector<NameParam> params = NameParams(path);
  if (params.empty()) return handler;
  return [params = std::move(params), next = std::move(handler)](httputil::ResponseWriter& w,
                                                                 httputil::Request& r) {
    std::vector<std::string> values;
    // Reserved in full so that push_back never moves the strings while names built from them are
    // in use.
    values.reserve(params.size());
    std::vector<natsutil::SubjectName> names;
    names.reserve(params.size());
    for (const NameParam& param : params) {
      values.push_back(r.PathParam(param.param));
      names.push_back({param.kind, values.back()});
      // Runs again as each name joins: for "/streams/{s}/consumers/{c}" first s alone, then s with
      // c. The first failure answers the request and next is not called.
      base::Status fits = natsutil::CheckNamesFit(std::span<const natsutil::SubjectName>(names));
      if (!fits.ok()) return httputil::SendValidationError(w, fits.error());
    }
    next(w, r);
  };
}

}  // namespace zorv::feature
