#include "web/text_helpers.h"

#include "platform/text_codec.h"
#include "platform/text_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qorvalin::web {
namespace {

struct BetweenCase {
  std::string text, left, right;
  std::size_t start;
  bool ignore_case;
  std::string expected;
};

TEST(TextBetween, FindsTheTextAfterTheLeftAndBeforeTheNextRightMarker) {
  const BetweenCase cases[] = {
      {"a[b]c[d]", "[", "]", 1, false, "b"},
      {"x=\"1\"", "x=#引号", "#引号", 1, false, "1"},         // quote marker
      {"]a[b", "[", "]", 1, false, ""},                       // right marker only before the left one
      {"a[b]c[d]", "[", "]", 3, false, "d"},                  // start past the first marker
      {"a[b]c[d]", "[", "]", 0, false, "b"},                  // 0 counts as 1
      {"User-Agent: X\r\n", "user-agent:", "\r\n", 1, true, " X"},
      {"User-Agent: X\r\n", "user-agent:", "\r\n", 1, false, ""},
      {"中文[值]尾", "[", "]", 1, false, "值"},
      {"abc[", "[", "]", 1, false, ""},                       // left marker at the very end
      {"abc", "", "c", 1, false, ""},                         // empty marker finds nothing
      {"a[]b", "[", "]", 1, false, ""},
      {"a[b]", "[", "]", 99, false, ""},                      // start beyond the end
      {"", "[", "]", 1, false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::TextBetween(c.text, c.left, c.right, c.start, c.ignore_case), c.expected)
        << c.text << " | " << c.left << " | " << c.right << " | " << c.start;
}

TEST(TextBefore, EverythingBeforeTheMarker) {
  EXPECT_EQ(platform::TextBefore("name=value", "="), "name");
  EXPECT_EQ(platform::TextBefore("a=b=c", "=", 3), "a=b");
  EXPECT_EQ(platform::TextBefore("abc", "x"), "");
  EXPECT_EQ(platform::TextBefore("abC", "c", 1, true), "ab");
  EXPECT_EQ(platform::TextBefore("abc", "a", 0), "");
  EXPECT_EQ(platform::FindText("aXbx", "x", 1, true), 2);
  EXPECT_EQ(platform::FindText("aXbx", "x"), 4);
  EXPECT_EQ(platform::FindText("abc", ""), -1);
}

TEST(Base64Encode, Rfc4648Vectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
      {std::string("\x00\xFF\xFE", 3), "AP/+"},
  };
  for (const auto& [in, out] : vectors) EXPECT_EQ(Base64Encode(in), out) << in;
}

TEST(UrlEncode, PercentEncodesTheWireBytes) {
  EXPECT_EQ(UrlEncode("a b/中", true, true), "a%20b%2F%E4%B8%AD");
  EXPECT_EQ(UrlEncode("a b/中", true, false), "a%20b%2F%D6%D0");  // GBK bytes on the wire
  EXPECT_EQ(UrlEncode("_~", true), "%5F%7E");
  EXPECT_EQ(UrlEncode("ab"), "%61%62");
  EXPECT_EQ(UrlEncode("Az09-.", true), "Az09-.");
  EXPECT_EQ(UrlEncode(""), "");
  EXPECT_EQ(UrlEncode("\xF0\x9F\x98\x80", true, true), "%F0%9F%98%80");  // UTF-8 keeps what GBK lacks
  EXPECT_EQ(UrlEncode("\xF0\x9F\x98\x80", true, false), "%3F");
}

TEST(Codecs, Utf8InAndAnsiOut) {
  EXPECT_EQ(ToUtf8("中文 abc"), "中文 abc");
  EXPECT_EQ(ToUtf8("a\xC3("), "a?(");
  EXPECT_EQ(Utf8ToAnsi("中文\xF0\x9F\x98\x80"), "中文?");
  EXPECT_EQ(Utf8ToAnsi(""), "");
  EXPECT_EQ(Utf16BytesToText(std::string("\x2D\x4E\x87\x65", 4)), "中文");
  EXPECT_EQ(Utf16BytesToText(std::string("\xFF\xFE" "a\x00", 4)), "a");  // byte-order mark skipped
  EXPECT_EQ(Utf16BytesToText(std::string("a\x00" "b", 3)), "a");         // odd last byte ignored
  EXPECT_EQ(Utf16BytesToText(std::string("\x00\xD8", 2)), "?");          // unpaired surrogate
}

TEST(UnescapeUnicode, DecodesEscapesLikeTheScriptLiteralAndUnescape) {
  const std::pair<std::string, std::string> cases[] = {
      {"\\u4e2d\\u6587", "中文"},
      {"it's", "it's"},
      {"a\r\nb", "a\r\nb"},
      {"\rabc", "abc"},                                   // one leading CR dropped
      {"%41%u4E2D%zz%", "A中%zz%"},
      {"{\"url\":\"http:\\/\\/img\\/a.jpg\"}", "{\"url\":\"http://img/a.jpg\"}"},
      {"tab\\tend", "tab\tend"},
      {"\\x41\\101\\q", "AAq"},
      {"\\\\u4e2d", "中"},  // "\\u" is replaced before the literal resolves the backslash
      {"\\ud83d\\ude00", "?"},                             // outside GBK
      {"\\u2019", "'"},                                    // the apostrophe stand-in goes back too
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(UnescapeUnicode(in), out) << in;
}

TEST(UnescapeUnicode, TextThatFormsNoLiteralFallsBackToUtf16) {
  // A bare line feed (or a trailing backslash) cannot stand in the literal, so
  // the bytes are read as UTF-16LE, which is what the fallback promises.
  EXPECT_EQ(UnescapeUnicode(std::string("\x2D\x4E\n\x00", 4)), "中\n");
  EXPECT_EQ(UnescapeUnicode("ab\n"), "\u6261");   // odd last byte dropped
  EXPECT_EQ(UnescapeUnicode("ab\\"), "\u6261");
}

TEST(SortNumbers, AscendingInPlace) {
  std::vector<double> v{3, -1, 2.5, 0, 2.5};
  platform::SortNumbers(v);
  EXPECT_EQ(v, (std::vector<double>{-1, 0, 2.5, 2.5, 3}));
  std::vector<double> with_nan{2, std::numeric_limits<double>::quiet_NaN(), 1};
  platform::SortNumbers(with_nan);
  EXPECT_EQ(with_nan[0], 1);
  EXPECT_EQ(with_nan[1], 2);
  EXPECT_TRUE(std::isnan(with_nan[2]));
  std::vector<double> empty;
  platform::SortNumbers(empty);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace qorvalin::web
