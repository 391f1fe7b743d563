#include <time.h>

#include <cstdio>

#include "base/mutex.h"
#include "logging/logger.h"
#include "platform/standard_error.h"

namespace zorv::logging {
namespace {

// Keeps lines written at the same time whole; it guards no member.
base::Mutex& StderrMutex() {
  static base::Mutex mu;
  return mu;
}

}  // namespace

bool WriteToStderr(std::string_view text) {
  base::MutexLock lock(StderrMutex());
  return platform::WriteToStandardError(text);
}

void WriteStandardLine(std::string_view message) {
  time_t now = time(nullptr);
  struct tm tm {};
  localtime_r(&now, &tm);
  char prefix[32];
  std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string line = prefix;
  line += message;
  line += '\n';
  WriteToStderr(line);
}

}  // namespace zorv::logging
