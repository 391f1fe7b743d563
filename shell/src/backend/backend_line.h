#pragma once

#include <string_view>

#include "log/shell_log.h"

namespace zorv::backend {

// The level of a line of the backend's output: the record's own level when
// the line is one of the backend's log records (a JSON line beginning
// {"level":"debug", or a console line "<time> DBG ..."), else `fallback`
// (error for standard error, info for standard output).
shell_log::Level LevelOfBackendLine(std::string_view line, shell_log::Level fallback);

}  // namespace zorv::backend
