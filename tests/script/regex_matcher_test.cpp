/*
 * Tests RegexMatcher, which runs a pattern over a subject once, in create, and keeps the match
 * list for later queries by 1-based match and group index. The tests cover: reads that fall out of
 * range return "", the options, replace with $ references, positions given as GBK byte offsets,
 * bounded failure on bad patterns and runaway backtracking, and copies that share one match list.
 * Every query reads the list left by the most recent create on that matcher, so a failed create
 * also empties it.
 */
#include "script/regex_matcher.h"

#include <gtest/gtest.h>

#include <string>

namespace qorvalin::script {
namespace {

TEST(RegexMatcherTest, MatchesAndGroups) {
  RegexMatcher rx;
  EXPECT_EQ(rx.match_count(), 0);
  EXPECT_EQ(rx.get_pattern(), "");
  EXPECT_EQ(rx.get_match(1), "");
  // With the default global option, "(\\d+)" over "a1b22" finds "1" and then "22". Both match and
  // group indices start at 1, so index 0 or an index past the end reads "".
  ASSERT_TRUE(rx.create("(\\d+)", "a1b22"));
  EXPECT_EQ(rx.match_count(), 2);
  EXPECT_EQ(rx.get_match(1), "1");
  EXPECT_EQ(rx.get_submatch(2, 1), "22");
  EXPECT_EQ(rx.submatch_count(), 1);
  EXPECT_EQ(rx.get_match(3), "");
  EXPECT_EQ(rx.get_match(0), "");
  EXPECT_EQ(rx.get_submatch(1, 2), "");
  EXPECT_EQ(rx.get_submatch(1, 0), "");

  // With global off, only the first match ("1") is kept.
  ASSERT_TRUE(rx.create("(\\d+)", "a1b22", {.global = false}));
  EXPECT_EQ(rx.match_count(), 1);

  // A group that did not take part reads "".
  ASSERT_TRUE(rx.create("(a)|(b)", "b"));
  EXPECT_EQ(rx.get_submatch(1, 1), "");
  EXPECT_EQ(rx.get_submatch(1, 2), "b");
  EXPECT_EQ(rx.submatch_count(), 2);

  // An empty match list is still a list.
  ASSERT_TRUE(rx.create("z", "abc"));
  EXPECT_EQ(rx.match_count(), 0);
  EXPECT_EQ(rx.submatch_count(), 0);
}

TEST(RegexMatcherTest, Options) {
  struct Case {
    std::string_view pattern;
    std::string_view subject;
    RegexOptions options;
    int count;
  };
  // Counts for empty matches: "x*" over "abc" matches empty at offsets 0, 1, 2 and 3, giving 4.
  // "a*" over "baaa" gives an empty match at 0, "aaa" from 1, and an empty match at the end,
  // giving 3. "" over "中文" gives 3: before each of the two characters and at the end, so an empty
  // match steps by a whole character, not a byte.
  const Case cases[] = {
      {"a", "A", {}, 1},
      {"a", "A", {.case_sensitive = true}, 0},
      {"^x", "x\nx", {}, 2},
      {"^x", "x\nx", {.multiline = false}, 1},
      {"x=#引号(.*?)#引号", "x=\"5\"", {.quote_marker = true}, 1},
      {"x=#引号(.*?)#引号", "x=\"5\"", {}, 0},
      {"价格(\\d+)", "价格12 价格3", {}, 2},
      {"\\u4e2d", "中文", {}, 1},
      {"x*", "abc", {}, 4},  // empty matches step one character on
      {"a*", "baaa", {}, 3},
      {"", "中文", {}, 3},
  };
  for (const Case& c : cases) {
    RegexMatcher rx;
    EXPECT_TRUE(rx.create(c.pattern, c.subject, c.options)) << c.pattern;
    EXPECT_EQ(rx.match_count(), c.count) << c.pattern << " / " << c.subject;
  }
  RegexMatcher rx;
  ASSERT_TRUE(rx.create("x=#引号(.*?)#引号", "x=\"5\"", {.quote_marker = true}));
  EXPECT_EQ(rx.get_submatch(1, 1), "5");
  // get_pattern returns the pattern after each #引号 has been turned into a double quote, so the
  // substitution happens before compiling.
  EXPECT_EQ(rx.get_pattern(), "x=\"(.*?)\"");
  // The system's own use: picture addresses out of a description.
  ASSERT_TRUE(rx.create("src=#引号(.*?)#引号 style",
                        "<img src=\"http://p/1.jpg\" style=\"w\"><IMG SRC=\"http://p/2.jpg\" style=\"\">",
                        {.multiline = false, .quote_marker = true}));
  // "IMG SRC" in upper case still matches because matching ignores case by default, as the first
  // case above shows.
  ASSERT_EQ(rx.match_count(), 2);
  EXPECT_EQ(rx.get_submatch(2, 1), "http://p/2.jpg");
}

TEST(RegexMatcherTest, Replace) {
  struct Case {
    std::string_view pattern;
    std::string_view subject;
    std::string_view replacement;
    RegexOptions options;
    std::string_view result;
  };
  // Worked example: for "$2$1$$$&" on "x12", $2 is "2", $1 is "1", $$ is "$" and $& is "12",
  // giving "x21$12". For "$`|$'" around "b" in "abc", the text before the match is "a" and the
  // text after it is "c". An empty pattern on "ab" matches at offsets 0, 1 and 2, giving "-a-b-".
  const Case cases[] = {
      {"(\\d+)", "a1b22", "[$1]", {}, "a[1]b[22]"},
      {"(\\d+)", "a1b22", "[$1]", {.global = false}, "a[1]b22"},
      {"(\\d)(\\d)", "x12", "$2$1$$$&", {}, "x21$12"},
      {"b", "abc", "[$`|$']", {}, "a[a|c]c"},
      {"(\\d)", "a1", "$2$0$x", {}, "a$2$0$x"},  // references to no group stay literal
      {"z", "abc", "-", {}, "abc"},
      {"", "ab", "-", {}, "-a-b-"},
      {"(a)|(b)", "ab", "<$2>", {}, "<><b>"},
  };
  for (const Case& c : cases) {
    RegexMatcher rx;
    ASSERT_TRUE(rx.create(c.pattern, c.subject, c.options));
    EXPECT_EQ(rx.replace(c.replacement), c.result) << c.pattern << " " << c.replacement;
  }
  RegexMatcher none;
  // On a matcher that was never created, replace returns "", not a subject.
  EXPECT_EQ(none.replace("x"), "");
}

TEST(RegexMatcherTest, PositionsAreGbkByteOffsets) {
  RegexMatcher rx;
  // In GBK, "中文" takes 2 bytes per character. "12" therefore starts at 2+2+1 = 5, and "3" starts
  // at 5+2+1 = 8.
  ASSERT_TRUE(rx.create("(\\d+)", "中文a12b3"));
  // The -2 start value shows that pos is always overwritten: a match that does not exist sets it
  // to -1.
  long long pos = -2;
  EXPECT_EQ(rx.get_match(1, &pos), "12");
  EXPECT_EQ(pos, 5);  // two 2-byte characters and "a"
  EXPECT_EQ(rx.get_submatch(2, 1, &pos), "3");
  EXPECT_EQ(pos, 8);
  EXPECT_EQ(rx.get_match(3, &pos), "");
  EXPECT_EQ(pos, -1);
}

TEST(RegexMatcherTest, BadInputIsBounded) {
  RegexMatcher rx;
  // Each bad pattern makes create return false and leaves an empty match list, including "\xFF",
  // which is not valid UTF-8.
  for (std::string_view bad : {"(", "[a-", "a{2,1}", "(?<", "\xFF"}) {
    EXPECT_FALSE(rx.create(bad, "abc")) << bad;
    EXPECT_EQ(rx.match_count(), 0);
    EXPECT_EQ(rx.get_match(1), "");
  }
  // Runaway backtracking ends at the match limit with no matches.
  std::string subject(5000, 'a');
  subject += '!';
  // Hitting the match limit makes create fail, rather than returning a partial list.
  EXPECT_FALSE(rx.create("(a+)+[bc]", subject));
  EXPECT_EQ(rx.match_count(), 0);
  // A 10 MB subject with invalid UTF-8 in it.
  std::string large(10u << 20, 'x');
  large[100] = '\xFF';
  large += "id=42";
  ASSERT_TRUE(rx.create("id=(\\d+)", large));
  EXPECT_EQ(rx.get_submatch(1, 1), "42");
  ASSERT_TRUE(rx.create("x{1024}", large));
  // Worked example: the subject is 10485760 'x' bytes with one replaced at offset 100. The 100
  // bytes before it hold no run of 1024. The 10485659 bytes after it hold 10239 runs of 1024, with
  // 923 left over. The "id=42" tail adds no 'x'.
  EXPECT_EQ(rx.match_count(), 10239);
}

TEST(RegexMatcherTest, CopiesShareTheMatchList) {
  RegexMatcher rx;
  // The copy is taken before create and still sees the new match, so copies share one match list
  // instead of each holding its own.
  RegexMatcher copy = rx;
  ASSERT_TRUE(rx.create("b", "abc"));
  EXPECT_EQ(copy.match_count(), 1);
}

}  // namespace
}  // namespace qorvalin::script
