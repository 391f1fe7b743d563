// The snappy framing format (stream identifier ff 06 00 00 "sNaPpY"), in
// which servers compress replies to requests with Accept-Encoding: snappy.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zorv::natsutil {

// Decodes a whole stream: compressed and uncompressed chunks with their
// CRC-32C, skippable chunks and padding skipped.
base::Result<std::string> DecodeSnappyStream(std::string_view data);

// Encodes data as one stream of compressed chunks.
std::string EncodeSnappyStream(std::string_view data);

// CRC-32C (Castagnoli) of data.
uint32_t Crc32c(std::string_view data);

}  // namespace zorv::natsutil
