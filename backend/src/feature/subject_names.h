// Names that become subject tokens, refused at the API edge when the
// subjects they go into would not fit the server's protocol line
// (natsutil/control_line.h): the request is answered 400 with a text that
// names the field and the limit, and nothing is sent to the server.
#pragma once

#include <initializer_list>
#include <string_view>

#include "httputil/http.h"
#include "natsutil/control_line.h"

namespace zorv::feature {

// Answers 400 with natsutil::CheckNamesFit's error when the names do not
// fit; true when it answered.
bool RefusedLongNames(httputil::ResponseWriter& w, std::initializer_list<natsutil::SubjectName> names);

// The handler of a route, checking first the path parameters of the route
// that name what a subject is made of: a parameter right after "streams",
// "consumers", "kv_buckets", "keys", "object_stores", "microservices",
// "stats" (of a service) or "servers". The parameters of one path are
// checked together, each with those before it (a consumer with its stream,
// a key with its bucket). Routes without such parameters keep their
// handler.
httputil::Handler GuardSubjectNames(std::string_view path, httputil::Handler handler);

}  // namespace zorv::feature
