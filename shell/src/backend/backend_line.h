#pragma once

#include <string_view>

#include "log/shell_log.h"

namespace zorv::backend {

// The level of a line of the backend's output: the record's own level when
// the line is one of the backend's log records (a JSON line beginning
// {"level":"debug", or a console line "<time> DBG ..."); info for one of the
// notes it writes outside its records ("yyyy/mm/dd hh:mm:ss <note>", the
// start-up line on console logging); else `fallback` (error for standard
// error, where a backend that fails writes its report, info for standard
// output, where it prints its banner).
shell_log::Level LevelOfBackendLine(std::string_view line, shell_log::Level fallback);

}  // namespace zorv::backend
