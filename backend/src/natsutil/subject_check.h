// The subjects a message may be sent on, checked before it leaves: the NATS
// protocol line separates subject and reply subject by white space and ends
// at CR LF, so a subject holding either would be read as other fields or
// other commands, and the server closes a connection that sends one it
// cannot parse.
#pragma once

#include <string_view>

#include "base/error.h"

namespace zorv::natsutil {

// A subject a message may be published on: dot-separated tokens, none
// empty, without white space or control characters, and no token that is a
// wildcard ("*" or ">"). A refusal reads
// `Invalid Subject "<subject>": <why>`.
base::Status CheckPublishSubject(std::string_view subject);

// A reply subject: empty (none), or one that CheckPublishSubject accepts.
// A refusal reads `Invalid Reply Subject "<subject>": <why>`.
base::Status CheckReplySubject(std::string_view subject);

}  // namespace zorv::natsutil
