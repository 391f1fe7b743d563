/*
 * Splits a buffered protocol stream into whole operations by finding the first line's end and,
 * where one follows, its payload.
 */
#include "support/nats_operations.h"

#include <sstream>

namespace zorv::testsupport {
namespace {

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

size_t OperationLength(const std::string& buffer, std::vector<std::string>& words) {
  const size_t end = buffer.find("\r\n");
  if (end == std::string::npos) return 0;
  words = Words(buffer.substr(0, end));
  size_t length = end + 2;
  if (words.empty()) return length;
  const std::string& op = words[0];
  const bool with_payload = op == "PUB" || op == "HPUB" || op == "MSG" || op == "HMSG";
  if (!with_payload || words.size() < 3) return length;
  const size_t payload = std::stoul(words.back());
  // "PUB a 5" has its line end at 7, so length is 9; with "hello" and its own CR LF the operation
  // is complete at 16 bytes.
  if (buffer.size() < length + payload + 2) return 0;
  return length + payload + 2;
}

}  // namespace zorv::testsupport
