#include "web/cookie_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qorvalin::web {
namespace {

struct MergeCase {
  const char* old_cookie;
  const char* new_cookie;
  const char* merged;
};

TEST(CookieMerge, NewItemsFirstThenUntouchedOldOnes) {
  const MergeCase cases[] = {
      {"a=1; s=3", "s=9; t=1", "s=9; t=1; a=1"},
      {"a=1; b=2;", "", "a=1; b=2"},               // trailing semicolon
      {"a=1; b=2", "b=deleted", "a=1"},            // deletion hides the old item and goes itself
      {"a=1; b=2", "b=DELETED", "b=DELETED; a=1"}, // the marker is case-sensitive
      {"", "x=1; x=2", "x=1; x=2"},                // several new items of one name all stay
      {"", "x=1; x=1", "x=1"},                     // exact duplicates once
      {"a=1;b=2", "a=5", "a=5"},                   // no blank after ";": one item named a
      {"a=1; a=2; b=3", "", "a=1; b=3"},           // first old item of a name wins
      {"  a=1 ", "\xE3\x80\x80" "b=2\xE3\x80\x80", "b=2; a=1"},  // ASCII and full-width blanks trimmed
      {" a =1; b=2", "a=9", "a=9; b=2"},           // names compare trimmed
      {"a=1; ; b=2", "", "a=1; ; b=2"},            // an empty item between two separators is kept
      {"tok; a=1", "tok", "tok; a=1"},             // an item without "=" is named by itself
      {"", "", ""},
      {"a=1", "x=deleted; ", "a=1"},
  };
  for (const auto& c : cases) {
    std::string old_cookie = c.old_cookie;
    std::string new_cookie = c.new_cookie;
    const std::string result = CookieMerge(old_cookie, new_cookie);
    EXPECT_EQ(result, c.merged) << "old '" << c.old_cookie << "' new '" << c.new_cookie << "'";
    EXPECT_EQ(old_cookie, result);
  }
}

TEST(CookieMerge, LeavesTheNewTextTrimmed) {
  std::string old_cookie = "a=1";
  std::string new_cookie = "  b=2; c=3  ";
  CookieMerge(old_cookie, new_cookie);
  EXPECT_EQ(new_cookie, "b=2; c=3");
}

struct UpdateCase {
  const char* old_cookie;
  const char* new_cookie;
  const char* updated;
};

TEST(CookieUpdate, LastValueOfEachNameWins) {
  const UpdateCase cases[] = {
      {"a=1; b=2", "a=3", "b=2; a=3"},
      {"a=1; b=2", "b=DELETED", "a=1"},
      {"a=1; b=2", "b=", "a=1"},
      {"a=1; flag; b=2", "", "a=1; b=2"},       // no "=": dropped
      {"a=1; a=2", "", "a=2"},
      {"=x; a=1", "", "a=1"},                    // empty name: dropped
      {"", "a=1", "a=1"},
      {"a=1", "", "a=1"},
      {"", "", ""},
      {"b=2; b=deleted; b=3", "", "b=3"},
      {"b=2", "b=deleted; c=1", "c=1"},          // a deletion also removes older values
      {" a=1", "b=2 ", " a=1; b=2 "},            // kept items stand as they were
      {"a=x=y", "", "a=x=y"},                    // value is everything after the first "="
  };
  for (const auto& c : cases) {
    std::string old_cookie = c.old_cookie;
    const std::string result = CookieUpdate(old_cookie, c.new_cookie);
    EXPECT_EQ(result, c.updated) << "old '" << c.old_cookie << "' new '" << c.new_cookie << "'";
    EXPECT_EQ(old_cookie, result);
  }
}

TEST(DedupeItems, FirstOccurrenceKept) {
  EXPECT_EQ(DedupeItems("a; b; a; c; b", "; "), "a; b; c");
  EXPECT_EQ(DedupeItems("a|b|a|", "|"), "a|b");
  EXPECT_EQ(DedupeItems("", "; "), "");
  EXPECT_EQ(DedupeItems("; ; ", "; "), "");  // one empty item
  EXPECT_EQ(DedupeItems("x", ""), "x");     // no separator: nothing to split
}

}  // namespace
}  // namespace qorvalin::web
