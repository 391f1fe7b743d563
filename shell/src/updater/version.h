#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv::updater {

// A semantic version: MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD], an optional
// leading "v" accepted.
struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;

  static std::optional<Version> Parse(std::string_view text);
};

// <0, 0, >0 by semantic-version precedence (build metadata ignored).
int Compare(const Version& a, const Version& b);

}  // namespace zorv::updater
