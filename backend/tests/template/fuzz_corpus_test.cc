// Every input of the fuzzing corpus runs through the fuzz target's entry
// point (without fuzzing): none may crash, hang or trip a sanitizer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_entry.h"

namespace zorv::tmpl {
namespace {

TEST(TemplateFuzzCorpusTest, EveryInputRunsThrough) {
  size_t inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ZORV_TEMPLATE_CORPUS_DIR)) {
    std::ifstream file(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    RunFuzzInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ++inputs;
  }
  EXPECT_GT(inputs, 10u);
}

}  // namespace
}  // namespace zorv::tmpl
