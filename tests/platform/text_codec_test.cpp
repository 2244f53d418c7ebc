#include "platform/text_codec.h"

#include <gtest/gtest.h>

namespace qorvalin::platform {
namespace {

TEST(TextCodec, GbkRoundTripOverEveryMappedTwoByteCode) {
  // Every two-byte GBK code that maps to a character must come back unchanged.
  int mapped = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      std::string gbk{static_cast<char>(lead), static_cast<char>(trail)};
      std::string utf8 = GbkToUtf8(gbk);
      if (utf8 == "?") continue;  // unassigned code
      ++mapped;
      ASSERT_EQ(Utf8ToGbk(utf8), gbk) << std::hex << lead << " " << trail;
    }
  }
  EXPECT_GT(mapped, 21000);
}

TEST(TextCodec, QuestionMarkForWhatGbkCannotHold) {
  struct Case { std::string in, gbk_as_utf8; };
  const Case cases[] = {
      {"abc", "abc"},
      {"中文", "中文"},
      {"a\xF0\x9F\x98\x80z", "a?z"},        // emoji: no GBK code
      {"\xE0\xB8\x81", "?"},                // Thai letter
      {"x\xC3(y", "x?(y"},                  // invalid UTF-8
      {"\xFF\xFE", "??"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToAnsiCodePage(c.in), c.gbk_as_utf8) << c.in;
  EXPECT_EQ(GbkToUtf8("\x81"), "?");          // lead byte at the very end
  EXPECT_EQ(GbkToUtf8("a\x81\x0A" "b"), "a?\nb");  // lead byte without a trail byte
}

TEST(TextCodec, ByteLengthAndCutNeverSplitACharacter) {
  EXPECT_EQ(GbkLength("a中b"), 4u);
  EXPECT_EQ(GbkLength("\xF0\x9F\x98\x80"), 1u);
  struct Case { std::string in; std::size_t limit; std::string out; };
  const Case cases[] = {
      {"中文标题", 5, "中文"},
      {"中文标题", 4, "中文"},
      {"a中文", 2, "a"},
      {"abc", 60, "abc"},
      {"中", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncateToGbkBytes(c.in, c.limit), c.out) << c.in << c.limit;
}

// At every limit the cut is the longest start of the reduced text that fits:
// the single-byte codes 0x80 (euro) and 0xFF (U+F8F5) must not be read as the
// lead byte of a pair with whatever follows them.
TEST(TextCodec, CutIsAlwaysTheLongestStartThatFits) {
  const std::string texts[] = {
      "\uF8F5",         "\uF8F5a",         "a\uF8F5b",     "\uF8F5中",      "中\uF8F5\uF8F5文",
      "\u20AC\uF8F5x", "x\uF8F5\u20AC中", "\uF8F5\uF8F5", "价格\uF8F5\n", "a\xF0\x9F\x98\x80\uF8F5b",
      "标题abc中文",     "",
  };
  for (const std::string& text : texts) {
    const std::string reduced = ToAnsiCodePage(text);
    const std::size_t length = GbkLength(text);
    std::string previous;
    for (std::size_t limit = 0; limit <= length + 1; ++limit) {
      const std::string cut = TruncateToGbkBytes(text, limit);
      ASSERT_TRUE(reduced.starts_with(cut)) << text << " at " << limit << " gave " << cut;
      ASSERT_LE(GbkLength(cut), limit) << text << " at " << limit;
      ASSERT_TRUE(cut.starts_with(previous)) << text << " at " << limit;
      // Longest: the next character of the reduced text would not fit.
      if (cut.size() < reduced.size()) {
        std::size_t next = cut.size() + 1;
        while (next < reduced.size() && (static_cast<unsigned char>(reduced[next]) & 0xC0) == 0x80) ++next;
        ASSERT_GT(GbkLength(reduced.substr(0, next)), limit) << text << " at " << limit;
      }
      previous = cut;
    }
    EXPECT_EQ(TruncateToGbkBytes(text, length), reduced) << text;
  }
}

TEST(TextCodec, FastPathAgreesWithTheFullConversionOnEveryCharacter) {
  // Character by character, so the shortcut for text GBK keeps is what runs.
  auto utf8 = [](char32_t c) {
    std::string s;
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
  };
  for (char32_t cp = 1; cp < 0x110000; cp += (cp < 0x10000 ? 1 : 0x3FF)) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string s = "a" + utf8(cp) + "中";
    ASSERT_EQ(ToAnsiCodePage(s), GbkToUtf8(Utf8ToGbk(s))) << std::hex << static_cast<unsigned>(cp);
  }
  EXPECT_EQ(ToAnsiCodePage("\xE0\x80\x80"), "???");  // overlong form is no character
}

TEST(TextCodec, KeptCharactersAreExactlyThoseTheConversionLeaves) {
  int kept = 0;
  for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::u16string unit(1, static_cast<char16_t>(cp));
    std::string s;
    if (cp < 0x800) {
      s = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    } else {
      s = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
           static_cast<char>(0x80 | (cp & 0x3F))};
    }
    const bool unchanged = GbkToUtf8(Utf8ToGbk(s)) == s;
    ASSERT_EQ(GbkHoldsUnchanged(cp), unchanged) << std::hex << static_cast<unsigned>(cp);
    kept += unchanged;
  }
  EXPECT_GT(kept, 21000);  // every GBK ideograph and symbol, so common text takes the short way
  EXPECT_TRUE(GbkHoldsUnchanged(U'中'));
  EXPECT_FALSE(GbkHoldsUnchanged(U'\U0001F600'));
}

TEST(TextCodec, LargeInputConvertsWhole) {
  std::string big;
  for (int i = 0; i < 200000; ++i) big += "中";
  EXPECT_EQ(Utf8ToGbk(big).size(), 400000u);
  EXPECT_EQ(ToAnsiCodePage(big), big);
}

TEST(TextCodec, Utf8Validation) {
  EXPECT_TRUE(IsValidUtf8("中文 abc"));
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(IsValidUtf8("\xE4\xB8"));
}

}  // namespace
}  // namespace qorvalin::platform
