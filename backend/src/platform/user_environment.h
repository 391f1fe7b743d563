// The search path of the user's own login shell, which commands run for the
// user should see rather than only the one the backend inherited.
#pragma once

#include <string>

#include "base/error.h"
#include "platform/process.h"

namespace zorv::platform {

struct UserEnvironment {
  std::string shell_path;  // the shell that was asked
  std::string env_path;    // the PATH it printed, white space trimmed
};

// Runs /bin/sh as a login shell (reading the user's profile) with the given
// environment to print PATH, for at most 5 seconds.
// Fails with "failed to get PATH from the user's shell: <cause>".
base::Result<UserEnvironment> GetUserEnvironment(const Environment& env = ProcessEnvironment());

}  // namespace zorv::platform
