// Every input of the manifest fuzzing corpus runs through the fuzz target's
// entry point (without fuzzing): none may crash or fail to read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_entry.h"

namespace zorv::testingclient {
namespace {

TEST(ManifestFuzzCorpusTest, EveryInputRunsThrough) {
  size_t inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ZORV_MANIFEST_CORPUS_DIR)) {
    std::ifstream file(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    RunFuzzInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++inputs;
  }
  EXPECT_GE(inputs, 10u);
}

}  // namespace
}  // namespace zorv::testingclient
