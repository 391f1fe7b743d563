/*
 * Collects bytes in pending_ until a line end or the size limit, carrying an unfinished line from
 * one Feed to the next. Decoding waits until a piece is complete, so a UTF-8 sequence split
 * between two reads is still decoded whole.
 */
#include "backend/line_splitter.h"

#include "base/utf8.h"

namespace zorv::backend {

namespace {

std::string Decode(std::string_view raw) {
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  return base::ToValidUtf8(raw);
}

}  // namespace

std::vector<std::string> LineSplitter::Feed(std::string_view bytes) {
  std::vector<std::string> lines;
  for (char c : bytes) {
    if (c == '\n') {
      lines.push_back(Decode(pending_));
      pending_.clear();
      continue;
    }
    pending_ += c;
    if (pending_.size() >= kMaxLineBytes) {
      lines.push_back(Decode(pending_));
      pending_.clear();
    }
  }
  return lines;
}

std::vector<std::string> LineSplitter::Finish() {
  std::vector<std::string> lines;
  if (!pending_.empty()) lines.push_back(Decode(pending_));
  pending_.clear();
  return lines;
}

}  // namespace zorv::backend
