// Stream names are subject tokens ($JS.API.STREAM.INFO.<name>): a name that
// would change the subject is refused before any request is sent.
#pragma once

#include <string_view>

#include "base/error.h"

namespace zorv::stream {

// Fails with `"<name>" is not a valid stream name` for an empty name or one
// holding '>', '*', '.', a space, '/', '\' or a control character.
base::Status CheckStreamName(std::string_view name);

// Streams behind key-value buckets, object stores and MQTT state.
bool IsInternalStream(std::string_view name);

}  // namespace zorv::stream
