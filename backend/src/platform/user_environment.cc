/*
 * Asks a login shell for its PATH by running a one-line printf and taking the last line of what it
 * prints. A failed launch and an unsuccessful exit status are wrapped in the same message.
 */
#include "platform/user_environment.h"

#include <chrono>

#include "base/ascii.h"

namespace zorv::platform {
namespace {

constexpr const char* kShellPath = "/bin/sh";
constexpr auto kProbeTimeout = std::chrono::seconds(5);

// The profile may print lines of its own before the probe's one.
std::string LastLine(const std::string& text) {
  // Trimming first drops printf's final line feed, which rfind would otherwise find:
  // "hello\n/usr/bin:/bin\n" gives "/usr/bin:/bin".
  const std::string_view trimmed = base::TrimSpace(text);
  const size_t newline = trimmed.rfind('\n');
  if (newline == std::string_view::npos) return std::string(trimmed);
  return std::string(base::TrimSpace(trimmed.substr(newline + 1)));
}

}  // namespace

base::Result<UserEnvironment> GetUserEnvironment(const Environment& env) {
  ProcessOptions options;
  options.argv = {kShellPath, "-l", "-c", "printf '%s\\n' \"$PATH\""};
  options.env = env;
  options.timeout = kProbeTimeout;
  const auto wrap = [](const base::Error& cause) {
    return base::Error::Wrap("failed to get PATH from the user's shell", cause);
  };
  auto result = RunProcess(options);
  if (!result.ok()) return wrap(result.error());
  // RunProcess can succeed while the shell itself did not, so its status is checked separately.
  if (base::Status status = result->Status(); !status.ok()) return wrap(status.error());
  return UserEnvironment{kShellPath, LastLine(result->stdout_data)};
}

}  // namespace zorv::platform
