/*
 * Divides a byte count by 1000 until it is below 1000 or the last unit is reached, then rounds it.
 */
#include "backup/byte_size.h"

#include <cmath>
#include <cstdio>

namespace zorv::backup {

std::string ByteSizeText(uint64_t bytes) {
  if (bytes < 10) return std::to_string(bytes) + " B";
  static const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (value >= 1000 && unit < 6) {
    value /= 1000;
    ++unit;
  }
  // 1250000 becomes 1.25 and prints as "1.3 MB".
  value = std::floor(value * 10 + 0.5) / 10;
  char text[32];
  std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
  return text;
}

}  // namespace zorv::backup
