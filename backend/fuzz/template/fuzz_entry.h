// The fuzz target's entry point: parses the bytes as a template and, when
// that succeeds, executes it with the run-time variables a publish run
// gives, and checks the output as the publish runner checks a subject.
// Shared by the libFuzzer target and the corpus test.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv::tmpl {

void RunFuzzInput(const uint8_t* data, size_t size);

}  // namespace zorv::tmpl
