// The list search every list route shares: a greedy in-order character match
// scored by word starts and runs of adjacent characters.
#pragma once

#include <string_view>

namespace zorv::searchutil {

struct RankedMatch {
  bool matched = false;
  double score = 0;
};

// 1.0 for texts equal after lower-casing; 0 when the search's characters do
// not all occur in order; otherwise 0.3, plus 0.1 per matched character that
// starts a word, plus 0.1 per pair of adjacent matched characters, at most
// 0.95. Texts are UTF-8 and compared by code point.
double FuzzyMatch(std::string_view text, std::string_view search);

// True for an empty search, otherwise when the score is above 0.
bool Filter(std::string_view text, std::string_view search);

// For an empty search a match with score 0.5; otherwise the FuzzyMatch score
// and whether it is above 0.
RankedMatch FilterWithRank(std::string_view text, std::string_view search);

// A Unicode letter or decimal digit.
bool IsAlphanumeric(char32_t c);
// An upper-case letter.
bool IsUppercase(char32_t c);

}  // namespace zorv::searchutil
