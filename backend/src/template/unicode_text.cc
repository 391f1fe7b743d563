/*
 * Maps and classifies code points and converts between UTF-8 text and code points. Whole-text case
 * mapping decodes with Runes, maps each code point and encodes again with AppendRune. ASCII is
 * handled by plain comparisons, and the case and letter tests beyond it go through one shared
 * C.UTF-8 locale.
 */
#include "template/unicode_text.h"

#include <locale.h>
#include <wctype.h>

#include "base/utf8.h"

namespace zorv::tmpl {

namespace {

// The C.UTF-8 character tables, looked up without touching the global
// locale; null when the C library has none (then only ASCII maps).
locale_t Utf8Locale() {
  // Created on the first call and kept for the life of the process; initialisation of a local
  // static is thread-safe.
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

// Each code point maps to exactly one other, so "ß" cannot become "SS". The byte length may still
// change, which makes the reserve only an estimate.
template <typename Map>
std::string MapRunes(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  for (char32_t rune : Runes(text)) AppendRune(map(rune), out);
  return out;
}

}  // namespace

char32_t LowerRune(char32_t rune) {
  // The ASCII cases differ by 32 ('A' is 65, 'a' is 97), so common text needs no locale lookup.
  if (rune < 0x80) return (rune >= 'A' && rune <= 'Z') ? rune + 32 : rune;
  locale_t locale = Utf8Locale();
  return locale ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(rune), locale)) : rune;
}

char32_t UpperRune(char32_t rune) {
  if (rune < 0x80) return (rune >= 'a' && rune <= 'z') ? rune - 32 : rune;
  locale_t locale = Utf8Locale();
  return locale ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(rune), locale)) : rune;
}

bool IsUpperRune(char32_t rune) {
  if (rune < 0x80) return rune >= 'A' && rune <= 'Z';
  locale_t locale = Utf8Locale();
  // Without the locale, every code point outside ASCII counts as not upper case.
  return locale && iswupper_l(static_cast<wint_t>(rune), locale);
}

bool IsLetterOrDigitRune(char32_t rune) {
  if (rune < 0x80) return (rune >= 'a' && rune <= 'z') || (rune >= 'A' && rune <= 'Z') || (rune >= '0' && rune <= '9');
  locale_t locale = Utf8Locale();
  return locale && iswalnum_l(static_cast<wint_t>(rune), locale);
}

// The spaces are listed by hand, so the answer does not depend on the locale. The no-break spaces
// 0xA0 and 0x202F are included; the zero-width space 0x200B is not.
bool IsSpaceRune(char32_t rune) {
  switch (rune) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return rune >= 0x2000 && rune <= 0x200A;
  }
}

std::string UnicodeLower(std::string_view text) { return MapRunes(text, LowerRune); }
std::string UnicodeUpper(std::string_view text) { return MapRunes(text, UpperRune); }

std::vector<char32_t> Runes(std::string_view text) { return base::DecodeUtf8(text); }

// Writes one to four bytes by size: the first byte carries the length mark and the top bits, each
// later one 0x80 and six more bits. 0xE9 gives 0xC3 0xA9, and 0x20AC gives 0xE2 0x82 0xAC.
void AppendRune(char32_t rune, std::string& out) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

std::string FromRunes(const std::vector<char32_t>& runes) {
  std::string out;
  for (char32_t rune : runes) AppendRune(rune, out);
  return out;
}

}  // namespace zorv::tmpl
