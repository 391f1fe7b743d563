// Reading the replies of the servers' system requests.
#pragma once

#include <string>

#include "base/error.h"
#include "servers/dto.h"

namespace zorv::servers {

// The reply's JSON, or why it is not JSON.
base::Result<Json> DecodeReply(const std::string& payload);

// The member under `key`, or an empty object when there is none.
Json MemberOf(const Json& object, const char* key);

}  // namespace zorv::servers
