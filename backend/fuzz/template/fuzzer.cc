// libFuzzer target: arbitrary bytes through Parse and Execute.
#include <cstddef>
#include <cstdint>

#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zorv::tmpl::RunFuzzInput(data, size);
  return 0;
}
