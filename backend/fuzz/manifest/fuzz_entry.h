// The fuzz target's entry point: validates the bytes as a manifest and,
// when they make a clean manifest that can be written out again, writes it
// as YAML and validates that, which must give a clean manifest with the
// same JSON form. Shared by
// the libFuzzer target and the corpus test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv::testingclient {

void RunFuzzInput(const uint8_t* data, size_t size);

}  // namespace zorv::testingclient
