/*
 * Shortens close reasons without splitting a UTF-8 character.
 */
#include "websocketutil/close_reason.h"

namespace zorv::websocketutil {

std::string FitCloseReason(std::string_view text) {
  if (text.size() <= kMaxCloseReasonBytes) return std::string(text);
  // Leaves 120 bytes for text; stepping back over continuation bytes drops a split character.
  size_t cut = kMaxCloseReasonBytes - 3;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

}  // namespace zorv::websocketutil
