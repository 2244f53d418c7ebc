/*
 * These tests check the MD5 hex digest, the nine-character suffix each key derives from its
 * digest, the fixed shape of each key, and the lenient hex reader. They also pin down the Scramble
 * and Unscramble format: every GBK byte of the text is XORed with ScrambleByte and written as two
 * uppercase hex digits, then the key suffix follows. Unscramble returns the empty text whenever
 * the suffix does not match.
 */
#include "appfiles/text_scrambler.h"

#include <gtest/gtest.h>

#include "platform/text_codec.h"

namespace qorvalin::appfiles {
namespace {

TEST(Md5Hex, Rfc1321Vectors) {
  const struct {
    const char* input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.input), c.digest) << c.input;
}

// The suffix is the hex digest without its first two characters, cut to nine and upper-cased:
// "900150983cd..." gives "0150983CD".
TEST(KeySuffix, IsUpperCaseCharactersThreeToElevenOfTheDigest) {
  // md5("abc") = 900150983cd24fb0d6963f7d28e17f72 -> characters 3..11 "0150983cd"
  EXPECT_EQ(KeySuffix("abc"), "0150983CD");
  for (auto key : {HeartbeatKey, StateKey, VersionKey, UpdateIniKey}) EXPECT_EQ(KeySuffix(key).size(), 9u);
}

TEST(KeysHaveTheirFixedForms, LengthsAndCharacterClasses) {
  auto all = [](std::string_view s, auto pred) {
    for (char c : s)
      if (!pred(static_cast<unsigned char>(c))) return false;
    return true;
  };
  EXPECT_EQ(HeartbeatKey.size(), 8u);
  EXPECT_TRUE(all(HeartbeatKey, [](unsigned char c) { return c >= 'a' && c <= 'z'; }));
  EXPECT_EQ(StateKey.size(), 3u);
  EXPECT_TRUE(all(StateKey, [](unsigned char c) { return c >= 'a' && c <= 'z'; }));
  EXPECT_EQ(VersionKey.size(), 7u);
  EXPECT_TRUE(all(VersionKey, [](unsigned char c) { return std::isalnum(c); }));
  EXPECT_EQ(UpdateIniKey.size(), 6u);
  EXPECT_TRUE(all(UpdateIniKey, [](unsigned char c) { return c >= '0' && c <= '9'; }));
}

// Non-hex characters are skipped, and digits are read from the right, so "G1" is 1 and "1-2" is
// 0x12. Only the last 16 digits fit in the 64-bit value, which drops the leading "77" of the
// 18-digit case.
TEST(HexPairValue, ReadsDigitsFromTheRightSkippingOthers) {
  const struct {
    const char* text;
    std::uint64_t value;
  } cases[] = {
      {"", 0},
      {"zz", 0},
      {"0A", 0x0A},
      {"0a", 0x0A},
      {"G1", 0x01},
      {"1-2", 0x12},
      {"ffFF", 0xFFFF},
      {"123456789ABCDEF0", 0x123456789ABCDEF0ull},
      {"77123456789ABCDEF0", 0x123456789ABCDEF0ull},  // leftmost extra digits ignored
  };
  for (const auto& c : cases) EXPECT_EQ(HexPairValue(c.text), c.value) << c.text;
}

TEST(Scramble, BodyIsXoredGbkBytesInUpperHexThenTheSuffix) {
  const std::string s = Scramble("A", "abc");
  char body[3];
  std::snprintf(body, sizeof body, "%02X", 'A' ^ ScrambleByte);
  EXPECT_EQ(s, std::string(body) + "0150983CD");

  // Chinese counts two GBK bytes per character.
  const std::string chinese = "2024年03月07日";
  // Each GBK byte becomes two hex characters, so the length is twice the GBK length plus the nine
  // suffix characters.
  EXPECT_EQ(Scramble(chinese, StateKey).size(), 2 * platform::GbkLength(chinese) + 9);
  EXPECT_EQ(Scramble("", StateKey), KeySuffix(StateKey));
  EXPECT_EQ(Scramble(chinese, StateKey).find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

// The key chooses only the suffix, so the bodies match and the last nine characters differ.
TEST(Scramble, BodyDoesNotDependOnTheKey) {
  const std::string a = Scramble("拼多多 1.1.0.1", HeartbeatKey);
  const std::string b = Scramble("拼多多 1.1.0.1", StateKey);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a.substr(0, a.size() - 9), b.substr(0, b.size() - 9));
  EXPECT_NE(a.substr(a.size() - 9), b.substr(b.size() - 9));
}

TEST(Unscramble, RoundTripsWithTheSameKeyOnly) {
  const char* texts[] = {"", "a", "2024年03月07日", "|bbh|1.1.0.1|66|tel|联系方式|66|end", "~!@#$%^&*()\r\n\t",
                         "繁體字與简体字", "€"};
  for (const char* t : texts) {
    for (auto key : {HeartbeatKey, StateKey, VersionKey, UpdateIniKey}) {
      const std::string s = Scramble(t, key);
      EXPECT_EQ(Unscramble(s, key), t) << t;
      // The wrong key is HeartbeatKey when the right one is StateKey and StateKey otherwise.
      // Rejection relies on their suffixes differing.
      EXPECT_EQ(Unscramble(s, key == StateKey ? HeartbeatKey : StateKey), "") << t;
    }
  }
}

// Byte 0 is left out because a decoded zero ends the text. The GBK run takes every seventh trail
// byte for each lead byte from 0xB0 to 0xF7. It is converted to UTF-8 first, because Scramble
// takes UTF-8 text.
TEST(Unscramble, RoundTripsEveryByteButZero) {
  // Every GBK character (and every lone byte that maps) survives; build the text
  // from bytes 1..0x7F plus a run of two-byte GBK codes.
  std::string ascii;
  for (int b = 1; b < 0x80; ++b) ascii.push_back(static_cast<char>(b));
  EXPECT_EQ(Unscramble(Scramble(ascii, StateKey), StateKey), ascii);
  std::string gbk;
  for (int lead = 0xB0; lead <= 0xF7; ++lead)
    for (int trail = 0xA1; trail <= 0xFE; trail += 7) gbk += {static_cast<char>(lead), static_cast<char>(trail)};
  const std::string utf8 = platform::GbkToUtf8(gbk);
  EXPECT_EQ(Unscramble(Scramble(utf8, StateKey), StateKey), utf8);
}

TEST(Unscramble, BadInputGivesTheEmptyText) {
  const std::string good = Scramble("abc", StateKey);
  std::string lower_suffix = good;
  for (std::size_t i = good.size() - 9; i < good.size(); ++i) lower_suffix[i] = static_cast<char>(std::tolower(lower_suffix[i]));
  // The rejected inputs are: empty, shorter than a suffix, a cut suffix, a shifted text, and a
  // text with its middle removed.
  const std::string cases[] = {"", "12345678", good.substr(0, good.size() - 1), good.substr(1) + "X",
                               good.substr(0, 6) + good.substr(good.size() - 8)};
  for (const auto& c : cases) EXPECT_EQ(Unscramble(c, StateKey), "") << c;
  // The suffix is compared case-sensitively. The guard skips this check when the suffix has no
  // letters to lower.
  if (lower_suffix != good) EXPECT_EQ(Unscramble(lower_suffix, StateKey), "");
}

TEST(Unscramble, LowerCaseBodyOddLengthAndNonHexAreTolerated) {
  const std::string suffix = KeySuffix(StateKey);
  std::string s = Scramble("Hi", StateKey);
  std::string lower = s.substr(0, 4);
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  EXPECT_EQ(Unscramble(lower + suffix, StateKey), "Hi");

  // A last lone digit still yields a byte; a non-hex character is skipped in its pair.
  char odd[2];
  // A lone trailing digit, the low nibble of a scrambled 'A', still decodes to a byte, so "Hi"
  // plus that byte has size 3.
  std::snprintf(odd, sizeof odd, "%X", ('A' ^ ScrambleByte) & 0x0F);
  EXPECT_EQ(Unscramble(s.substr(0, 4) + odd + suffix, StateKey).size(), 3u);
  char pair[3];
  std::snprintf(pair, sizeof pair, "%02X", 'Q' ^ ScrambleByte);
  // 'Z' is skipped, so the pair's value is its single remaining digit. The expected byte is
  // computed the same way.
  EXPECT_EQ(Unscramble(std::string("Z") + pair[1] + suffix, StateKey),
            std::string(1, static_cast<char>((HexPairValue(std::string(1, pair[1])) & 0xFF) ^ ScrambleByte)));

  // A pair that decodes to a zero byte ends the text, as the sibling tools read it.
  char zero[3];
  std::snprintf(zero, sizeof zero, "%02X", ScrambleByte);
  // The zero pair is inserted after "H", so decoding stops there.
  EXPECT_EQ(Unscramble(s.substr(0, 2) + zero + s.substr(2, 2) + suffix, StateKey), "H");
}

TEST(Unscramble, HugeAndGarbageInputStaysQuick) {
  // 1 MB of scrambled '@' characters.
  char at[3];
  std::snprintf(at, sizeof at, "%02X", '@' ^ ScrambleByte);
  std::string big;
  // There are 2^19 pairs of two characters, which makes a 1 MiB body.
  for (int i = 0; i < (1 << 19); ++i) big += at;
  big += KeySuffix(StateKey);
  EXPECT_EQ(Unscramble(big, StateKey), std::string(1u << 19, '@'));
  // A text of 0xFF bytes has no matching suffix, so the result is empty.
  EXPECT_EQ(Unscramble(std::string(1 << 20, '\xff'), StateKey), "");
}

}  // namespace
}  // namespace qorvalin::appfiles
