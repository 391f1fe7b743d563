// RunDTO, the JSON view of a run record the run-statistics socket sends.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "testingclient/run.h"

namespace zorv::testingclient {

nlohmann::ordered_json RunToDTO(const Run& run);

// The view's duration text: empty for zero (the key is then left out),
// else as 1h30m0s, 2m3.5s, 45s, 1.5ms, 250µs, 800ns.
std::string RunDurationText(std::chrono::nanoseconds duration);

}  // namespace zorv::testingclient
