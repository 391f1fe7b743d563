// The JSON forms of activity states and update messages.
#pragma once

#include <nlohmann/json.hpp>

#include "activity/activity_status.h"

namespace zorv::activity {

nlohmann::ordered_json ActivityStatusToDTO(const ActivityStatus& status);
// {"type", "activities"}; activities is always an array.
nlohmann::ordered_json UpdateToDTO(const Update& update);

}  // namespace zorv::activity
