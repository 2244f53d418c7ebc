// Every text helper fed input it was not meant for: invalid UTF-8 and GBK,
// empty texts, markers at the very end, 1 MB texts and texts that are nothing
// but "; " separators. Each must return its documented result, quickly.
#include "platform/text_codec.h"
#include "platform/text_helpers.h"
#include "web/cookie_text.h"
#include "web/param_list.h"
#include "web/text_helpers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qorvalin::web {
namespace {

// Equals 1 048 576 bytes; used as a repeat target, so texts built from it can run a few bytes past
// this size.
constexpr std::size_t kMegabyte = 1 << 20;

// Appends whole copies of piece until the length reaches total, so the result overshoots when
// total is not a multiple of the piece size: six-byte pieces up to 1 048 576 give 174 763 copies,
// 1 048 578 bytes. The reserve covers that overshoot, so no reallocation happens.
std::string Repeat(std::string_view piece, std::size_t total) {
  std::string out;
  out.reserve(total + piece.size());
  while (out.size() < total) out.append(piece);
  return out;
}

// The fixed seed makes the megabyte of noise the same on every run, so a failure reproduces; each
// byte keeps the low eight bits of one generator output.
std::string RandomBytes(std::size_t n) {
  std::mt19937 rng(12345);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

TEST(BadInput, InvalidBytesBecomeQuestionMarks) {
  const std::string invalid_utf8 = "a\xC3(\xFF\xFE\xED\xA0\x80z";  // includes an encoded surrogate
  const std::string gbk_bytes = "\xD6\xD0\xCE\xC4";                // GBK "中文", invalid as UTF-8
  // Each byte that is not part of a valid sequence becomes one ?, so nine input bytes stay nine
  // characters.
  EXPECT_EQ(ToUtf8(invalid_utf8), "a?(?????z");
  EXPECT_EQ(ToUtf8(gbk_bytes), "????");
  EXPECT_EQ(Utf8ToAnsi(gbk_bytes).find_first_not_of('?'), std::string::npos);
  EXPECT_EQ(UrlEncode(gbk_bytes, true, true), "%3F%3F%3F%3F");
  EXPECT_EQ(UnescapeUnicode(gbk_bytes), "????");
  // Base64 works on raw bytes, so invalid text still encodes: four bytes give eight characters,
  // the last two of them padding.
  EXPECT_EQ(Base64Encode(gbk_bytes), "1tDOxA==");
  // Marker search works on bytes and is not disturbed by an invalid prefix.
  EXPECT_EQ(platform::TextBetween(gbk_bytes + "[x]", "[", "]"), "x");
}

TEST(BadInput, EmptyTextsAndMarkersAtTheEnd) {
  EXPECT_EQ(platform::TextBetween("", "", ""), "");
  EXPECT_EQ(platform::TextBetween("abc[", "[", "]"), "");
  EXPECT_EQ(platform::TextBetween("abc]", "c", "]"), "");
  EXPECT_EQ(platform::TextBetween("#引号", "#引号", "#引号"), "");
  EXPECT_EQ(platform::TextBefore("abc", "c", 4), "");
  EXPECT_EQ(platform::TextBefore("", "x"), "");
  EXPECT_EQ(UrlEncode("", true, true), "");
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(UnescapeUnicode("\\"), "");          // one odd byte: nothing to read as UTF-16
  EXPECT_EQ(UnescapeUnicode("%"), "%");
  EXPECT_EQ(UnescapeUnicode("%u12"), "%u12");
  EXPECT_EQ(UnescapeUnicode("\r"), "");
  EXPECT_EQ(Utf16BytesToText(""), "");
  std::string empty_old, empty_new;
  // CookieMerge changes both arguments (the old text becomes the result and the new one is
  // trimmed), so they must be named strings.
  EXPECT_EQ(CookieMerge(empty_old, empty_new), "");
  EXPECT_EQ(CookieUpdate(empty_old, ""), "");
  EXPECT_EQ(DedupeItems("", ""), "");
  ParamList list;
  // Neither an empty query nor one made only of & separators adds an entry.
  list.add_query("");
  list.add_query("&&&");
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(ParamList::trim_marker("", "x"), "");
}

TEST(BadInput, SeparatorsOnly) {
  const std::string separators = Repeat("; ", kMegabyte);
  std::string old_cookie = separators;
  std::string new_cookie = separators;
  EXPECT_EQ(CookieMerge(old_cookie, new_cookie), "");
  old_cookie = separators;
  EXPECT_EQ(CookieUpdate(old_cookie, separators), "");
  EXPECT_EQ(DedupeItems(separators, "; "), "");
  // Half the length, 524 288: one piece per "; " occurrence.
  EXPECT_EQ(platform::SplitText(separators, "; ").size(), separators.size() / 2);
}

TEST(BadInput, MegabyteTextsStayLinear) {
  // 60 000 distinct cookies in each text: a nested-loop merge would take minutes.
  std::string old_items, new_items;
  for (int i = 0; i < 60000; ++i) {
    old_items += (i ? "; o" : "o") + std::to_string(i) + "=v";
    new_items += (i ? "; n" : "n") + std::to_string(i) + "=v";
  }
  std::string old_cookie = old_items + "; n7=shadowed";
  std::string new_cookie = new_items + "; ";
  // n7=shadowed is dropped because the new text also has n7, and the trailing "; " adds nothing.
  EXPECT_TRUE(CookieMerge(old_cookie, new_cookie) == new_items + "; " + old_items);  // no megabyte dumps
  old_cookie = old_items + "; n7=shadowed";
  // The old n7 gives way here too, because the new text's n7 comes later and the last value of a
  // name wins.
  EXPECT_TRUE(CookieUpdate(old_cookie, new_items) == old_items + "; " + new_items);
  EXPECT_EQ(DedupeItems(Repeat("x; y; ", kMegabyte), "; "), "x; y");

  std::string random = RandomBytes(kMegabyte);
  for (char& c : random) if (c == '<') c = 'x';  // keep the marker search below unambiguous
  // Valid UTF-8 never contains the byte 0xFF, so its absence shows that every invalid byte was
  // replaced.
  EXPECT_EQ(ToUtf8(random).find('\xFF'), std::string::npos);
  EXPECT_TRUE(Utf8ToAnsi(random) == platform::ToAnsiCodePage(random));
  // (1 048 576 + 2) / 3 * 4 = 1 398 104 characters, padding included.
  EXPECT_EQ(Base64Encode(random).size(), (kMegabyte + 2) / 3 * 4);
  EXPECT_EQ(UrlEncode(random).size() % 3, 0u);
  EXPECT_EQ(UrlEncode(random, true, true).find_first_of("\x80\xFF"), std::string::npos);
  EXPECT_FALSE(UnescapeUnicode(random).empty());
  EXPECT_FALSE(Utf16BytesToText(random).empty());
  // The upper-case markers match <a> and </a> because the last argument is true. The result is the
  // whole run of 349 526 three-byte characters, which is 1 048 578 bytes.
  EXPECT_EQ(platform::TextBetween(random + "<a>" + Repeat("中", kMegabyte) + "</a>", "<A>", "</A>", 1, true).size(),
            kMegabyte + 2);
  for (bool ignore_case : {false, true}) {  // long repetitive markers must not go quadratic
    // Each marker is 1001 bytes long, searched in a megabyte of a's that holds no b; a naive
    // search would need about a billion comparisons.
    EXPECT_EQ(platform::TextBetween(Repeat("a", kMegabyte), Repeat("a", 1000) + "b", "c", 1, ignore_case), "");
    EXPECT_EQ(platform::TextBetween(Repeat("a", kMegabyte), "b" + Repeat("a", 1000), "c", 1, ignore_case), "");
  }
  // Repeat yields 174 763 six-character escapes, and each one decodes to three UTF-8 bytes, giving
  // 524 289 bytes.
  EXPECT_EQ(UnescapeUnicode(Repeat("\\u4e2d", kMegabyte)).size(), kMegabyte / 6 * 3 + 3);
  // A lone % starts no escape, so every byte passes through unchanged.
  EXPECT_EQ(UnescapeUnicode(Repeat("%", kMegabyte)).size(), kMegabyte);
}

}  // namespace
}  // namespace qorvalin::web
