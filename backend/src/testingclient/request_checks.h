// Checks several testing-client routes share: IDs in any usual UUID form,
// the collection ID of the path, the relativePath query and the lookup of
// the collection. Each answers the request itself when it fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "httputil/http.h"
#include "testingclient/services.h"

namespace zorv::testingclient {

// The 36-character lower-case form of a UUID given hyphenated (either
// case), as 32 digits, in braces or with "urn:uuid:"; nothing otherwise.
std::optional<std::string> NormalizeUuid(std::string_view text);

// The collection ID of the path, or answers "invalid collection ID format".
std::optional<std::string> CollectionIdParam(const TestingClientServices& s, httputil::ResponseWriter& w,
                                             const httputil::Request& r);
// The relativePath query, or answers "relative path is required" (or as
// RelativePathQuery refuses it).
std::optional<std::string> RelativePathParam(httputil::ResponseWriter& w, const httputil::Request& r);
// The relativePath query, "" when absent; one that holds a control
// character is answered 400 "relativePath must not contain control
// characters".
std::optional<std::string> RelativePathQuery(httputil::ResponseWriter& w, const httputil::Request& r);
// The collection's folder, or answers the lookup's failure.
std::optional<std::string> CollectionDir(const TestingClientServices& s, httputil::ResponseWriter& w,
                                         const std::string& collection_id);

}  // namespace zorv::testingclient
