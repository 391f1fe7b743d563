#include "activity/activity_status.h"

#include <cmath>


namespace zorv::activity {

const char* UpdateTypeName(UpdateType type) { return type == UpdateType::kFull ? "FULL" : "DIFF"; }

double RoundedProgress(const ActivityStatus& status) {
  if (!status.has_progress) return 0;
  // std::round rounds halves away from zero.
  return std::round(status.progress * 100) / 100;
}

}  // namespace zorv::activity
