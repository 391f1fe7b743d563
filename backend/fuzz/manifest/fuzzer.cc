// libFuzzer target: arbitrary bytes through the manifest validator.
#include <cstddef>
#include <cstdint>

#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zorv::testingclient::RunFuzzInput(data, size);
  return 0;
}
