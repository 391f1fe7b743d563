#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace zorv::shell_platform {

// Sets a variable of the shell's own environment, which every child
// inherits. Call before any thread starts.
void SetEnvironmentVariable(const std::string& name, const std::string& value);

// The value of a variable of the shell's own environment, or nullptr.
const char* EnvironmentVariable(const char* name);

// The shell's environment: "NAME=value" entries up to a null pointer.
char** EnvironmentBlock();

// Replaces the running program with `program`, given `args` after its own
// name; returns only when that fails, with the reason.
base::Error ReplaceProcess(const std::string& program, const std::vector<std::string>& args);

}  // namespace zorv::shell_platform
