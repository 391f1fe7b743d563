// Pins the process's local time zone (TZ) for one test and restores it
// afterwards.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace zorv::testsupport {

class FixedZone {
 public:
  // tz in the TZ form, e.g. "XYZ-02:00" for UTC+02:00, "UTC0".
  explicit FixedZone(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~FixedZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  FixedZone(const FixedZone&) = delete;
  FixedZone& operator=(const FixedZone&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace zorv::testsupport
