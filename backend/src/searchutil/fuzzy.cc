/*
 * Scores how well a search text matches a list entry. Both are decoded to code points and
 * lower-cased one for one, so an index into the lowered text also fits the original, whose case is
 * needed to find word starts. The filters handle an empty search themselves and leave the rest to
 * FuzzyMatch.
 */
#include "searchutil/fuzzy.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <vector>

#include "base/utf8.h"

namespace zorv::searchutil {
namespace {

// Character classes of the full Unicode range come from glibc's built-in
// C.UTF-8 locale; the process locale is left alone. Without it only ASCII
// is classified.
locale_t UnicodeLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

char32_t ToLower(char32_t c) {
  // ASCII is handled without the locale, so it works even when newlocale failed and returned null.
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  const locale_t locale = UnicodeLocale();
  return locale ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale)) : c;
}

std::vector<char32_t> Lowered(const std::vector<char32_t>& chars) {
  std::vector<char32_t> out(chars.size());
  std::transform(chars.begin(), chars.end(), out.begin(), ToLower);
  return out;
}

}  // namespace

bool IsAlphanumeric(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  const locale_t locale = UnicodeLocale();
  return locale && iswalnum_l(static_cast<wint_t>(c), locale);
}

bool IsUppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  const locale_t locale = UnicodeLocale();
  return locale && iswupper_l(static_cast<wint_t>(c), locale);
}

double FuzzyMatch(std::string_view text, std::string_view search) {
  const std::vector<char32_t> original = base::DecodeUtf8(text);
  const std::vector<char32_t> lowered = Lowered(original);
  const std::vector<char32_t> query = Lowered(base::DecodeUtf8(search));
  if (lowered == query) return 1.0;

  std::vector<size_t> positions;
  size_t cursor = 0;
  // Each search character takes its first occurrence after the previous one, with no search for a
  // better placement: "ab" in "a-bab" matches positions 0 and 2, not the adjacent pair at 3 and 4.
  for (size_t i = 0; i < lowered.size() && cursor < query.size(); ++i) {
    if (lowered[i] == query[cursor]) {
      positions.push_back(i);
      ++cursor;
    }
  }
  if (cursor < query.size()) return 0;

  double score = 0.3;
  for (size_t position : positions) {
    // A capital starts a word only after a non-capital. "fb" in "FooBar" matches positions 0 and
    // 3, both word starts, and scores 0.3 + 0.1 + 0.1 = 0.5.
    const bool word_start = position == 0 || !IsAlphanumeric(lowered[position - 1]) ||
                            (IsUppercase(original[position]) && !IsUppercase(original[position - 1]));
    if (word_start) score += 0.1;
  }
  int adjacent = 0;
  // "ord" in "orders" has two adjacent pairs and one word start: 0.3 + 0.1 + 2 * 0.1 = 0.6.
  for (size_t k = 1; k < positions.size(); ++k) {
    if (positions[k] == positions[k - 1] + 1) ++adjacent;
  }
  // One product added once: the scores clients see depend on this order.
  score += adjacent * 0.1;
  // The cap keeps every partial match below the 1.0 of an equal text.
  return std::min(score, 0.95);
}

bool Filter(std::string_view text, std::string_view search) {
  return search.empty() || FuzzyMatch(text, search) > 0;
}

RankedMatch FilterWithRank(std::string_view text, std::string_view search) {
  // FuzzyMatch would give an empty search 0.3 against a non-empty text, so the fixed score is
  // returned first.
  if (search.empty()) return {true, 0.5};
  const double score = FuzzyMatch(text, search);
  return {score > 0, score};
}

}  // namespace zorv::searchutil
