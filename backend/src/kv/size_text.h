// The two readings of size text ("100MB") in bucket configurations. Creating
// a bucket reads units as powers of 1024 and refuses fractions; previews
// and dry runs read decimal and binary units and accept fractions, so that
// "100MB" is 104857600 bytes on create and 100000000 in a preview.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace zorv::kv {

// Create: "" or a text that is blank or begins with "-" after trimming
// gives -1 (no limit); a decimal integer gives itself; otherwise digits and
// a unit K/KB/KIB, M/MB/MIB, G/GB/GIB or T/TB/TIB in any case (powers of
// 1024).
base::Result<int64_t> ParseStringAsBytes(std::string_view text);

// Preview: the leading run of digits, "." and "," (commas dropped) is a
// decimal number, the trimmed, lower-cased rest its unit: none or "b",
// k/kb ... e/eb (powers of 1000), ki/kib ... ei/eib (powers of 1024).
base::Result<uint64_t> ParseByteSize(std::string_view text);

}  // namespace zorv::kv
