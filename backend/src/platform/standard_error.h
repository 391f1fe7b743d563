// The process's standard error, written to without buffering.
#pragma once

#include <string_view>

namespace zorv::platform {

// Writes all of text; false when the stream refuses it. Callers that write
// from several threads keep their lines whole with a lock of their own.
bool WriteToStandardError(std::string_view text);

}  // namespace zorv::platform
