// Random bytes straight from the kernel's generator: no library generator to
// set up first, which a start-up that draws a few bytes would pay for.
#pragma once

#include <cstddef>

namespace zorv::base {

// Fills `size` bytes at `out`; false when the kernel cannot give them.
[[nodiscard]] bool FillRandom(unsigned char* out, size_t size);

}  // namespace zorv::base
