/*
 * Wraps the environment and program replacement of the running process. ReplaceProcess passes the
 * program path as argv[0], followed by the given arguments.
 */
#include "platform/current_process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace zorv::shell_platform {

void SetEnvironmentVariable(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

const char* EnvironmentVariable(const char* name) { return std::getenv(name); }

char** EnvironmentBlock() { return environ; }

base::Error ReplaceProcess(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Keeps the current environment and does not return on success, so the next line runs only after
  // a failure.
  execv(program.c_str(), argv.data());
  return base::Error(std::strerror(errno));
}

}  // namespace zorv::shell_platform
