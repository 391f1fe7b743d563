#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorv::backend {

// Cuts a byte stream into lines without their line end ("\n" or "\r\n"),
// decoded as UTF-8 with invalid bytes replaced, so undecodable output never
// stops the reader. Over-long lines are cut at kMaxLineBytes.
class LineSplitter {
 public:
  static constexpr size_t kMaxLineBytes = 64 * 1024;

  std::vector<std::string> Feed(std::string_view bytes);
  // The last line when the stream ended without a line end.
  std::vector<std::string> Finish();

 private:
  std::string pending_;
};

}  // namespace zorv::backend
