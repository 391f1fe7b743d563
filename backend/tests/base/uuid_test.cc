/*
 * Checks that NewUuidV4 makes distinct, well-formed version 4 ids, and which spellings IsUuidText
 * and the stricter IsHyphenatedUuid accept.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zorv::base {
namespace {

TEST(NewUuidV4Test, MakesDistinctLowerCaseVersion4Ids) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = NewUuidV4();
    // Stops the test on a malformed id, so that the fixed positions read below exist.
    ASSERT_TRUE(IsHyphenatedUuid(id)) << id;
    EXPECT_EQ(id[14], '4') << id;                                // version
    // Position 19 starts the fourth group. The variant fixes its top two bits to 10, which leaves
    // only 8, 9, a and b.
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;  // RFC 4122 variant
    EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos) << id;
    seen.insert(id);
  }
  // A repeated id would collapse in the set and leave fewer than 100.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(UuidTextTest, AcceptsTheFourFormsOnly) {
  // In the 38-character form the outer characters need not be braces, as the row with x and y
  // shows. The urn:uid: row has the same 45 characters as a valid urn:uuid: text, so length alone
  // cannot decide.
  const struct {
    std::string text;
    bool any_form;
    bool hyphenated;
  } cases[] = {
      {"5f0c1c8e-0d7a-4c39-9d61-3c6c2f1f7e10", true, true},
      {"5F0C1C8E-0D7A-4C39-9D61-3C6C2F1F7E10", true, true},
      {"{5f0c1c8e-0d7a-4c39-9d61-3c6c2f1f7e10}", true, false},
      {"x5f0c1c8e-0d7a-4c39-9d61-3c6c2f1f7e10y", true, false},
      {"URN:UUID:5f0c1c8e-0d7a-4c39-9d61-3c6c2f1f7e10", true, false},
      {"urn:uuid:5f0c1c8e-0d7a-4c39-9d61-3c6c2f1f7e10", true, false},
      {"5f0c1c8e0d7a4c399d613c6c2f1f7e10", true, false},
      {"", false, false},
      {"not-a-uuid", false, false},
      {"5f0c1c8e-0d7a-4c39-9d61-3c6c2f1f7e1g", false, false},
      {"5f0c1c8e_0d7a-4c39-9d61-3c6c2f1f7e10", false, false},
      {"5f0c1c8e-0d7a4-c39-9d61-3c6c2f1f7e10", false, false},
      {"urn:uid:5f0c1c8e-0d7a-4c39-9d61-3c6c2f1f7e10x", false, false},
      {"5f0c1c8e0d7a4c399d613c6c2f1f7e1", false, false},
      {"5f0c1c8e0d7a4c399d613c6c2f1f7e1-", false, false},
      {"{5f0c1c8e-0d7a-4c39-9d61-3c6c2f1f7e1z}", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUuidText(c.text), c.any_form) << c.text;
    EXPECT_EQ(IsHyphenatedUuid(c.text), c.hyphenated) << c.text;
  }
}

}  // namespace
}  // namespace zorv::base
