/*
 * Tests ParamList, an ordered list of name/value pairs that keeps repeated names in insertion
 * order. It renders the list as header lines, a query string or a JSON object. The tests pin the
 * empty renderings and which pair of a repeated name get, set and remove act on. They also cover
 * how add_query splits uneven input and what the static text helpers return.
 */
#include "web/param_list.h"

#include <gtest/gtest.h>

namespace qorvalin::web {
namespace {

// With no pairs all three renderings are empty except JSON's braces. Pairs render in insertion
// order, and header lines are joined by CRLF with no break after the last one.
TEST(ParamList, BuildsHeaderTextQueryAndJson) {
  ParamList list;
  EXPECT_EQ(list.to_header_text(), "");
  EXPECT_EQ(list.to_query(), "");
  EXPECT_EQ(list.to_json(), "{}");
  list.add("A", "1");
  list.add("B", "2");
  EXPECT_EQ(list.to_header_text(), "A: 1\r\nB: 2");
  EXPECT_EQ(list.to_query(), "A=1&B=2");
  EXPECT_EQ(list.to_json(), "{\"A\":\"1\",\"B\":\"2\"}");
}

TEST(ParamList, UrlEncodingTouchesValuesOnly) {
  ParamList list;
  list.add("k w", "a b/中");
  // The true argument escapes values only: the blank in the name stays raw, while the value's
  // blank, slash and non-ASCII bytes become percent escapes.
  EXPECT_EQ(list.to_query(true), "k w=a%20b%2F%D6%D0");
  EXPECT_EQ(list.to_header_text(true), "k w: a%20b%2F%D6%D0");
}

TEST(ParamList, FirstPairOfANameIsTheOneReadChangedAndRemoved) {
  ParamList list;
  // The empty segment between "&&" and the one after the trailing "&" add no pair, and "flag"
  // without "=" gets an empty value.
  list.add_query("a=1&b=x=2&a=3&&flag&");
  EXPECT_EQ(list.get_names(), (std::vector<std::string>{"a", "b", "a", "flag"}));
  EXPECT_EQ(list.get_values(), (std::vector<std::string>{"1", "2", "3", ""}));  // after the last "="
  EXPECT_EQ(list.get("a"), "1");
  EXPECT_EQ(list.get("A"), "");  // exact comparison
  // Only the first "a" is replaced; a name not present, such as "c", is appended at the end.
  list.set("a", "9");
  list.set("c", "new");
  EXPECT_EQ(list.to_query(), "a=9&b=2&a=3&flag=&c=new");
  // Only the first matching pair goes, and removing an absent name changes nothing, leaving four
  // pairs.
  list.remove("a");
  EXPECT_EQ(list.to_query(), "b=2&a=3&flag=&c=new");
  list.remove("none");
  EXPECT_EQ(list.size(), 4u);
  list.clear();
  EXPECT_EQ(list.to_query(), "");
}

TEST(ParamList, JsonStaysValidWhateverTheValues) {
  ParamList list;
  list.add("q\"n", "say \"hi\"");
  list.add("path", "C:\\dir\\");
  list.add("lines", "a\r\nb\x01");
  EXPECT_EQ(list.to_json(), R"({"q\"n":"say \"hi\"","path":"C:\\dir\\","lines":"a\r\nb\u0001"})");
}

TEST(ParamList, TextOperations) {
  EXPECT_EQ(ParamList::escape_quotes("a\"b\"\""), "a\\\"b\\\"\\\"");
  // One marker is stripped from each end, and an empty marker leaves the text as it is.
  EXPECT_EQ(ParamList::trim_marker("|a|", "|"), "a");
  EXPECT_EQ(ParamList::trim_marker("||", "|"), "");
  EXPECT_EQ(ParamList::trim_marker("|", "|"), "");  // removed once, from the end
  EXPECT_EQ(ParamList::trim_marker("xax", ""), "xax");
  ParamList list;
  // With the third argument set, the invalid byte sequence in the value is read back as "?".
  list.add("v", "a\xC3(", true);
  EXPECT_EQ(list.get("v"), "a?(");
}

}  // namespace
}  // namespace qorvalin::web
