/*
 * Checks how a subject is rewritten by a source pattern and a destination template. The pattern's
 * wildcards capture tokens from the subject, and the template places them by number or passes them
 * through functions. Mistakes in the pattern or the template's syntax are reported when the mapper
 * is built; an index beyond the captured tokens, or a subject that does not match, is reported by
 * Transform. Matching and pattern parsing are also tested on their own.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "natsutil/subject_mapper.h"

namespace zorv::natsutil {
namespace {

TEST(MatchSubjectTest, Table) {
  struct Case {
    std::string subject, pattern;
    bool matched;
    // What the wildcards captured, in order. `>` gives a single entry with its dots kept, as
    // "eu.new" for "orders.>", and a literal match such as "a.*" against "a.*" leaves this empty.
    std::vector<std::string> tokens;
    std::string error;
  } cases[] = {
      {"orders.eu.new", "orders.*.new", true, {"eu"}, ""},
      {"orders.eu.new", "orders.>", true, {"eu.new"}, ""},
      // `>` needs at least one token.
      {"orders", "orders.>", false, {}, ""},
      {"orders.eu", "orders.*.new", false, {}, ""},
      {"orders.eu.new.x", "orders.*.new", false, {}, ""},
      {"", "anything", false, {}, ""},
      {"a.b", "a.b", true, {}, ""},
      {"a.*", "a.*", true, {}, ""},
      {"a.b.c", "*.*.>", true, {"a", "b", "c"}, ""},
      {"x", "a.>.b", false, {}, "multi-token wildcard '>' must be at the end of pattern"},
      {"x", "a>b.>", false, {}, "multiple multi-token wildcards '>' not allowed"},
      {"x", "", false, {}, "empty source pattern"},
  };
  for (const auto& c : cases) {
    auto got = MatchSubject(c.subject, c.pattern);
    // A bad pattern is an error whatever the subject, while a subject that does not fit a good
    // pattern is a success with matched false.
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok()) << c.subject << " " << c.pattern;
      EXPECT_EQ(got.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->matched, c.matched) << c.subject << " ~ " << c.pattern;
    EXPECT_EQ(got->tokens, c.tokens) << c.subject << " ~ " << c.pattern;
  }
}

TEST(ParseSourcePatternTest, Positions) {
  auto parsed = ParseSourcePattern("a.*.b.*.>");
  ASSERT_TRUE(parsed.ok());
  // Positions count from 1 and list `*` only: in "a.*.b.*.>" these are tokens 2 and 4. The closing
  // `>` is told by the flag below, yet still counts among the five parts.
  EXPECT_EQ(parsed->wildcard_positions, (std::vector<int>{2, 4}));
  EXPECT_TRUE(parsed->has_multi_wildcard);
  EXPECT_EQ(parsed->parts.size(), 5u);
}

TEST(SubjectMapperTest, TransformTable) {
  struct Case {
    std::string destination;
    std::string want;
    std::string error;
  } cases[] = {
      {"shipping.{{wildcard(2)}}.{{wildcard(1)}}", "shipping.new.eu", ""},
      {"shipping.{{Wildcard(2)}}.{{WILDCARD(1)}}", "shipping.new.eu", ""},
      {"copy.$2.$1", "copy.new.eu", ""},
      {"copy.$3", "copy.$3", ""},
      {"copy.$0.$12", "copy.$0.$12", ""},
      {"copy.{{wildcard(3)}}", "",
       "error executing template function \"{{wildcard(3)}}\": wildcard index 3 out of bounds (have 2 "
       "tokens)"},
      {"copy.{{left(3,1)}}", "",
       "error executing template function \"{{left(3,1)}}\": left index 3 out of bounds (have 2 tokens)"},
  };
  for (const auto& c : cases) {
    // The pattern captures "eu" as token 1 and "new" as token 2. A `$` reference without such a
    // token stays in the result as text, and "$12" is read as one number, not as "$1" followed by
    // "2".
    auto mapper = NewSubjectMapper("orders.*.*", c.destination);
    // Even wildcard(3) must get past construction here, since its index is only held against the
    // captured tokens during Transform.
    ASSERT_TRUE(mapper.ok()) << mapper.error().message();
    auto got = mapper->Transform("orders.eu.new");
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok()) << c.destination;
      EXPECT_EQ(got.error().message(), c.error);
    } else {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, c.want) << c.destination;
    }
  }
}

// The slice functions cut again and again while the split ones cut once: size 2 turns "abcdef"
// into "ab.cd.ef" with slicefromleft, but into "ab.cdef" with splitfromleft. Counting from the
// right leaves the short piece in front, as in "ab.cdef" for slicefromright with 4. A size that
// reaches the token's length leaves it whole.
TEST(SubjectMapperTest, FunctionsOnOneToken) {
  struct Case {
    std::string function;
    std::string token;
    std::string want;
  } cases[] = {
      {"slicefromleft(1,4)", "abcdef", "abcd.ef"},
      {"slicefromright(1,4)", "abcdef", "ab.cdef"},
      {"slicefromleft(1,2)", "abcdef", "ab.cd.ef"},
      {"slicefromleft(1,6)", "abcdef", "abcdef"},
      {"slicefromleft(1,0)", "abcdef", "abcdef"},
      {"splitfromleft(1,2)", "abcdef", "ab.cdef"},
      {"splitfromright(1,2)", "abcdef", "abcd.ef"},
      {"splitfromleft(1,6)", "abcdef", "abcdef"},
      {"left(1,0)", "abcdef", ""},
      {"left(1,2)", "abcdef", "ab"},
      {"left(1,10)", "abcdef", "abcdef"},
      {"right(1,10)", "abcdef", "abcdef"},
      {"right(1,2)", "abcdef", "ef"},
      {"right(1,0)", "abcdef", ""},
      {"split(1,-)", "a--b", "a..b"},
      {"split(1,-)", "ab", "ab"},
      // The whole function text is lower-cased, the separator too.
      {"SPLIT(1,X)", "axbXc", "a.bXc"},
  };
  for (const auto& c : cases) {
    // The pattern captures exactly one token, so index 1 in each function is the whole of c.token.
    auto mapper = NewSubjectMapper("t.*", "{{" + c.function + "}}");
    ASSERT_TRUE(mapper.ok()) << c.function << ": " << mapper.error().message();
    auto got = mapper->Transform("t." + c.token);
    ASSERT_TRUE(got.ok()) << c.function << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.function;
  }
}

TEST(SubjectMapperTest, PartitionIsStableAndRandomInRange) {
  // The first argument is the number of partitions and the rest are the tokens to hash, joined
  // without a dot: "eu" and "new" become "eunew".
  auto mapper = NewSubjectMapper("orders.*.*", "p.{{partition(3,1,2)}}");
  ASSERT_TRUE(mapper.ok());
  auto first = mapper->Transform("orders.eu.new");
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(*first == "p.0" || *first == "p.1" || *first == "p.2") << *first;
  // The same subject has to land in the same partition on each call.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(*mapper->Transform("orders.eu.new"), *first);
  // FNV-1a 32 of "eunew" is 0x6a28a80f, which is 2 modulo 3.
  EXPECT_EQ(*first, "p.2");

  auto random = NewSubjectMapper("a.*", "r.{{random(4)}}");
  ASSERT_TRUE(random.ok());
  std::set<std::string> seen;
  // Draws may repeat, so only the range is checked and not how many different values turn up. The
  // bound itself is excluded: random(4) gives 0 to 3.
  for (int i = 0; i < 50; ++i) {
    auto got = random->Transform("a.x");
    ASSERT_TRUE(got.ok());
    seen.insert(*got);
  }
  for (const auto& s : seen) EXPECT_TRUE(s == "r.0" || s == "r.1" || s == "r.2" || s == "r.3") << s;
}

// Each pair must be refused before any subject is seen. The message quotes the function or
// argument as it was written, with its case and spaces, even where spaces are trimmed for reading
// the number. A number too large for the index type is refused as invalid rather than wrapped.
TEST(SubjectMapperTest, ConstructionErrors) {
  struct Case {
    std::string source, destination, error;
  } cases[] = {
      {"", "x", "empty source pattern"},
      {"a.*", "", "empty destination template"},
      {"a.>.b", "x", "invalid source pattern: multi-token wildcard '>' must be at the end of pattern"},
      {"a.*", "{{partition(0,1)}}", "invalid destination template: partition count must be positive"},
      {"a.*", "{{random(0)}}", "invalid destination template: random max must be positive"},
      {"a.*", "{{partition(2,1,x)}}", "invalid destination template: invalid partition token: x"},
      {"a.*", "{{partition(2,1, x )}}", "invalid destination template: invalid partition token:  x "},
      {"a.*", "{{wildcard(99999999999999999999)}}",
       "invalid destination template: invalid wildcard index: 99999999999999999999"},
      {"a.*", "{{ wildcard(1) }}", "invalid destination template: unknown template function:  wildcard(1) "},
      {"a.*", "{{Nope(1)}}", "invalid destination template: unknown template function: Nope(1)"},
  };
  for (const auto& c : cases) {
    auto got = NewSubjectMapper(c.source, c.destination);
    ASSERT_FALSE(got.ok()) << c.source << " -> " << c.destination;
    EXPECT_EQ(got.error().message(), c.error);
  }
  // Spaces around partition token numbers are trimmed.
  EXPECT_TRUE(NewSubjectMapper("a.*", "{{partition(2, 1 )}}").ok());
}

TEST(SubjectMapperTest, SubjectThatDoesNotMatch) {
  auto mapper = NewSubjectMapper("orders.*.*", "x.$1");
  ASSERT_TRUE(mapper.ok());
  // Unlike MatchSubject, which reports a mismatch as a plain result, Transform has nothing to
  // return and makes it an error.
  auto got = mapper->Transform("invoices.eu");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "subject \"invoices.eu\" does not match pattern \"orders.*.*\"");
}

}  // namespace
}  // namespace zorv::natsutil
