/*
 * Guesses a media type from the first 512 bytes of a body, trying binary signatures first, then an
 * HTML opening, then a check for plain text.
 */
#include "server/content_type.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/ascii.h"

namespace zorv::server {
namespace {

constexpr size_t kSniffLength = 512;

// True when no byte is a control character that text never holds.
bool LooksLikeText(std::string_view data) {
  return std::none_of(data.begin(), data.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    // Tab, LF, FF, CR and ESC (0x1B) pass, and so does every byte from 0x7F up, so UTF-8 text
    // counts as text.
    return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
  });
}

}  // namespace

std::string_view DetectContentType(std::string_view body) {
  std::string_view head = body.substr(0, std::min(body.size(), kSniffLength));
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSignatures = {{
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"GIF8", "image/gif"},
      {"%PDF-", "application/pdf"},
      {"\x1F\x8B\x08", "application/x-gzip"},
      {"PK\x03\x04", "application/zip"},
  }};
  for (const auto& [signature, type] : kSignatures) {
    // substr stops at the end of a short head, which then simply fails to match.
    if (head.substr(0, signature.size()) == signature) return type;
  }
  const std::string_view trimmed = base::TrimSpace(head);
  if (base::StartsWithIgnoreCase(trimmed, "<!doctype html") || base::StartsWithIgnoreCase(trimmed, "<html")) {
    return "text/html; charset=utf-8";
  }
  // An empty body ends here as plain text, since none_of holds for an empty range.
  if (LooksLikeText(head)) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace zorv::server
