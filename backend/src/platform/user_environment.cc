#include "platform/user_environment.h"

#include <chrono>

namespace zorv::platform {
namespace {

constexpr const char* kShellPath = "/bin/sh";
constexpr auto kProbeTimeout = std::chrono::seconds(5);

std::string TrimSpace(const std::string& text) {
  const char* space = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The profile may print lines of its own before the probe's one.
std::string LastLine(const std::string& text) {
  const std::string trimmed = TrimSpace(text);
  const size_t newline = trimmed.rfind('\n');
  return newline == std::string::npos ? trimmed : TrimSpace(trimmed.substr(newline + 1));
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
  if (auto status = result->Status()) return wrap(*status);
  return UserEnvironment{kShellPath, LastLine(result->stdout_data)};
}

}  // namespace zorv::platform
