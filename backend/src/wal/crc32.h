// CRC-32 with the IEEE polynomial (the one of Ethernet and zip), as the log
// stores it after every record.
#pragma once

#include <cstdint>
#include <string_view>

namespace zorv::wal {

uint32_t Crc32Ieee(std::string_view data);

}  // namespace zorv::wal
