/*
 * Implements the reversible text scrambling. Md5Hex and KeySuffix turn a key into its 9-character
 * tag. Scramble converts text to GBK and writes each byte XOR ScrambleByte as hex, followed by
 * that tag. Unscramble checks the tag, decodes each pair with HexPairValue and converts the bytes
 * back to UTF-8.
 */
#include "appfiles/text_scrambler.h"

#include <nettle/md5.h>

#include "platform/text_codec.h"

namespace qorvalin::appfiles {

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";
constexpr std::size_t kSuffixLength = 9;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string Md5Hex(std::string_view bytes) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&ctx, sizeof digest, digest);
  std::string hex;
  hex.reserve(2 * sizeof digest);
  for (std::uint8_t b : digest) {
    hex.push_back(kLowerHex[b >> 4]);
    // High nibble first, so the 16 digest bytes give 32 digits.
    hex.push_back(kLowerHex[b & 0x0F]);
  }
  return hex;
}

std::string KeySuffix(std::string_view key) {
  std::string hex = Md5Hex(key);
  // Md5Hex always gives 32 digits, so this empty result is only a guard; Unscramble reads it as no
  // match.
  if (hex.size() < 2 + kSuffixLength) return {};
  std::string suffix = hex.substr(2, kSuffixLength);
  for (char& c : suffix) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return suffix;
}

std::uint64_t HexPairValue(std::string_view text) {
  std::uint64_t value = 0;
  int digits = 0;
  for (auto it = text.rbegin(); it != text.rend() && digits < 16; ++it) {
    int d = HexDigit(*it);
    if (d < 0) continue;
    // Each hex digit found shifts four bits further left: "4A" gives 0x4A, and "x5" gives 5
    // because x is skipped.
    value |= static_cast<std::uint64_t>(d) << (4 * digits);
    ++digits;
  }
  return value;
}

std::string Scramble(std::string_view utf8_text, std::string_view key) {
  const std::string bytes = platform::Utf8ToGbk(utf8_text);
  std::string out;
  out.reserve(2 * bytes.size() + kSuffixLength);
  for (unsigned char b : bytes) {
    const unsigned c = b ^ ScrambleByte;
    out.push_back(kUpperHex[c >> 4]);
    out.push_back(kUpperHex[c & 0x0F]);
  }
  out += KeySuffix(key);
  return out;
}

std::string Unscramble(std::string_view scrambled, std::string_view key) {
  const std::string suffix = KeySuffix(key);
  // Without a digest there is no suffix to match: nothing unscrambles.
  if (suffix.empty() || scrambled.size() < kSuffixLength) return {};
  // The tag is compared case-sensitively against the upper-case suffix.
  if (scrambled.substr(scrambled.size() - kSuffixLength) != suffix) return {};
  const std::string_view body = scrambled.substr(0, scrambled.size() - kSuffixLength);
  std::string bytes;
  bytes.reserve(body.size() / 2 + 1);
  // An odd-length body leaves a one-character last pair: "4A7" reads as "4A" then "7".
  for (std::size_t i = 0; i < body.size(); i += 2) {
    const auto low = static_cast<std::uint8_t>(HexPairValue(body.substr(i, 2)) & 0xFF);
    const auto b = static_cast<char>(low ^ ScrambleByte);
    // A pair that decodes to the zero byte ends the text, and the rest of the body is dropped.
    if (b == '\0') break;
    bytes.push_back(b);
  }
  return platform::GbkToUtf8(bytes);
}

}  // namespace qorvalin::appfiles
