/*
 * Turns parts of a request into checked values for the route handlers. The functions that take a
 * ResponseWriter answer the request themselves on failure and return nothing, so a caller must
 * then stop without writing a second answer. NormalizeUuid writes no answer and leaves that to its
 * caller.
 */
#include "testingclient/request_checks.h"

#include "base/ascii.h"
#include "base/uuid.h"
#include "httputil/respond.h"

namespace zorv::testingclient {

std::optional<std::string> NormalizeUuid(std::string_view text) {
  if (!base::IsUuidText(text)) return std::nullopt;
  std::string digits;
  std::string_view rest = text;
  // The prefix goes first: a 45-character URN shrinks to the 36-character hyphenated form, and a
  // remaining length of 38 then means braces.
  if (base::AsciiToLower(rest.substr(0, 9)) == "urn:uuid:") rest.remove_prefix(9);
  if (rest.size() == 38) rest = rest.substr(1, 36);
  for (char c : rest) {
    if (c != '-') digits += c;
  }
  // The fixed offsets below rely on exactly 32 digits, cut into groups of 8, 4, 4, 4 and 12.
  if (digits.size() != 32) return std::nullopt;
  digits = base::AsciiToLower(digits);
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
         "-" + digits.substr(20);
}

std::optional<std::string> CollectionIdParam(const TestingClientServices& s, httputil::ResponseWriter& w,
                                             const httputil::Request& r) {
  const std::string raw = r.PathParam("collectionID");
  auto id = NormalizeUuid(raw);
  if (!id.has_value()) {
    s.log.Warn("could not parse collectionID URL parameter", {{"collectionID", raw}});
    httputil::SendTechnicalError(w, base::Error("invalid collection ID format", base::ErrorKind::kInvalidArgument));
  }
  return id;
}

std::optional<std::string> RelativePathParam(httputil::ResponseWriter& w, const httputil::Request& r) {
  auto path = RelativePathQuery(w, r);
  // No value means RelativePathQuery has already answered, so emptiness is tested on a present
  // value alone.
  if (path.has_value() && path->empty()) {
    httputil::SendTechnicalError(w, base::Error("relative path is required", base::ErrorKind::kInvalidArgument));
    return std::nullopt;
  }
  return path;
}

std::optional<std::string> RelativePathQuery(httputil::ResponseWriter& w, const httputil::Request& r) {
  auto path = r.NameQuery("relativePath");
  if (!path.ok()) {
    httputil::SendValidationError(w, path.error());
    return std::nullopt;
  }
  return *path;
}

// Looks the collection up by the ID as given, so callers pass the normalized form.
std::optional<std::string> CollectionDir(const TestingClientServices& s, httputil::ResponseWriter& w,
                                         const std::string& collection_id) {
  auto collection = s.collections->GetCollection(collection_id);
  if (!collection.ok()) {
    httputil::LogAndSendTechnicalError(w, s.log, "failed to get collection details", collection.error(),
                                       {{"collectionID", collection_id}});
    return std::nullopt;
  }
  return collection->storage_info.abs_dir;
}

}  // namespace zorv::testingclient
