#pragma once

#include <cstdint>
#include <string>

namespace zorv::backup {

// A byte count in units of 1000: "7 B", "1.2 MB", "15 MB" (one decimal
// below 10, none from 10, halves rounded up).
std::string ByteSizeText(uint64_t bytes);

}  // namespace zorv::backup
