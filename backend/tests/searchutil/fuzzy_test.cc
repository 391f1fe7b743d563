/*
 * Pins the scores of the fuzzy name search, which clients see, and the filters built on it. A
 * match starts at 0.3 and gains 0.1 for each word start and each adjacent pair; letter case is
 * ignored, and only equality reaches 1.0.
 */
#include "searchutil/fuzzy.h"

#include <gtest/gtest.h>

namespace zorv::searchutil {
namespace {

TEST(FuzzyMatchTest, ScoresOfKnownNames) {
  const struct {
    const char* text;
    const char* search;
    double score;
  } cases[] = {
      {"Orders", "orders", 1.0},
      {"orders", "ord", 0.6000000000000001},
      {"Stream: orders", "ord", 0.6000000000000001},
      {"Stream: ORDERS", "orders", 0.9},
      {"myStream", "s", 0.4},
      {"Stream: abcdefgh", "abcdefgh", 0.9},
      {"orders", "xyz", 0.0},
      {"orders", "sro", 0.0},
      {"", "", 1.0},
      {"abc", "", 0.3},
      // Adjacent runs and word starts together are capped below an exact match.
      {"a-b-c-d-e-f", "abcdef", 0.9},
      {"abcdefgh", "abcdefg", 0.95},
  };
  // "Stream: abcdefgh" scores 0.9 because its first "a" is the one inside "Stream": 0.3 plus six
  // adjacent pairs from b to h. "abcdefg" in "abcdefgh" would sum to 0.3 + 0.1 + 0.6 = 1.0 and is
  // held at 0.95.
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(FuzzyMatch(c.text, c.search), c.score) << c.text << " / " << c.search;
  }
}

TEST(FuzzyMatchTest, ScoreSumsInTheOrderClientsSee) {
  // 0.3 + 0.1 (word start) + 2 * 0.1 (adjacent pairs), exactly as summed.
  EXPECT_EQ(FuzzyMatch("orders", "ord"), 0.6000000000000001);
  // EXPECT_EQ demands the identical double, whereas EXPECT_DOUBLE_EQ above tolerates a few units
  // in the last place and would also accept 0.6.
  EXPECT_EQ(FuzzyMatch("Stream: orders", "ord"), 0.6000000000000001);
  EXPECT_EQ(FuzzyMatch("Orders", "orders"), 1.0);
  EXPECT_EQ(FuzzyMatch("orders", "xyz"), 0.0);
}

TEST(FuzzyMatchTest, OnlyExactMatchReachesOne) {
  const char* names[] = {"orders", "ORDERS.new", "a.b.c", "xyz xyz xyz"};
  for (const char* name : names) {
    const std::string text = name;
    // Tries every non-empty substring of each name; only the whole name is exempt from the cap.
    for (size_t from = 0; from < text.size(); ++from) {
      for (size_t length = 1; from + length <= text.size(); ++length) {
        const std::string search = text.substr(from, length);
        const double score = FuzzyMatch(text, search);
        if (search != text) EXPECT_LE(score, 0.95) << text << " / " << search;
      }
    }
  }
}

TEST(FuzzyMatchTest, WorksOnCodePoints) {
  // "Ä" lower-cases to "ä" (two bytes each); positions count characters.
  EXPECT_EQ(FuzzyMatch("Äpfel", "äpfel"), 1.0);
  // The capital Ä counts as a word start in the middle of the text, and "p" follows it directly,
  // hence two bonuses.
  EXPECT_DOUBLE_EQ(FuzzyMatch("grüneÄpfel", "äp"), 0.3 + 0.1 + 0.1);
  EXPECT_EQ(FuzzyMatch("ΣΟΦΊΑ", "σοφία"), 1.0);
  EXPECT_TRUE(IsAlphanumeric(U'ж'));
  EXPECT_TRUE(IsAlphanumeric(U'7'));
  EXPECT_FALSE(IsAlphanumeric(U'-'));
  EXPECT_TRUE(IsUppercase(U'Ж'));
  EXPECT_FALSE(IsUppercase(U'ж'));
  EXPECT_FALSE(IsUppercase(U'1'));
}

TEST(FilterTest, EmptySearchAndMatches) {
  EXPECT_TRUE(Filter("anything", ""));
  EXPECT_TRUE(Filter("Stream: orders", "ord"));
  EXPECT_FALSE(Filter("Stream: orders", "xyz"));

  // An empty search matches with a fixed 0.5, unlike FuzzyMatch, which gives 0.3 for "abc" and an
  // empty search.
  const RankedMatch empty = FilterWithRank("anything", "");
  EXPECT_TRUE(empty.matched);
  EXPECT_EQ(empty.score, 0.5);
  const RankedMatch hit = FilterWithRank("orders", "ord");
  EXPECT_TRUE(hit.matched);
  EXPECT_EQ(hit.score, 0.6000000000000001);
  const RankedMatch miss = FilterWithRank("orders", "q");
  EXPECT_FALSE(miss.matched);
  EXPECT_EQ(miss.score, 0);
}

}  // namespace
}  // namespace zorv::searchutil
