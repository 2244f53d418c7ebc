/*
 * Converts texts between UTF-8, UTF-16 code units and the GBK-reduced form the platform's
 * ToAnsiCodePage gives, and adds Base64 and percent-encoding. NextCodePoint is the one UTF-8
 * decoder: Utf8ToUnits and ToUtf8 both walk a string with it, so an invalid sequence becomes "?"
 * the same way in each. UnescapeUnicode chains the rest: it masks CR LF and apostrophes, resolves
 * the text as the body of a single-quoted JavaScript literal, applies JsUnescape, turns the units
 * back into UTF-8 and reduces them to GBK. When that yields nothing, it falls back to reading the
 * text as UTF-16LE bytes.
 */
#include "web/text_helpers.h"

#include "platform/ascii_text.h"
#include "platform/text_codec.h"
#include "platform/text_helpers.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace qorvalin::web {
namespace {

using platform::ReplaceAll;

// Apostrophes are swapped for this character before the literal is parsed, because a raw
// apostrophe makes ResolveStringLiteral fail; they are swapped back at the end.
constexpr std::string_view kRightSingleQuote = "\xE2\x80\x99";  // U+2019, A1 AF in GBK

// Gives -1 for a non-hex character, and every caller checks for a value of at least 0.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// UTF-8 -> code points; each invalid byte sequence becomes "?".
void AppendUtf16(std::u16string& out, char32_t cp) {
  // Example: U+1F600 minus 0x10000 is 0xF600, giving a high unit of 0xD800 + 0x3D = 0xD83D and a
  // low unit of 0xDC00 + 0x200 = 0xDE00.
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// Decodes one UTF-8 character at i; returns U+FFFF-free code point or '?' for
// an invalid sequence (advancing past one byte so the walk always progresses).
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // Lead bytes 0x80-0xC1 and 0xF5-0xFF leave len at 0 and give "?". 0xC0 and 0xC1 could only start
  // overlong two-byte forms.
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; min = 0x80; }
  else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; min = 0x800; }
  else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; min = 0x10000; }
  if (len == 0 || i + len > s.size()) {
    ++i;
    return U'?';
  }
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char t = byte(i + k);
    // Only one byte is skipped here, so any continuation bytes that follow are read again as lead
    // bytes, and each of them becomes "?".
    if ((t & 0xC0) != 0x80) {
      ++i;
      return U'?';
    }
    cp = (cp << 6) | (t & 0x3F);
  }
  // This rejects overlong forms (E0 80 80 decodes to 0, which is below 0x800), values past
  // U+10FFFF and surrogate code points.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return U'?';
  }
  i += len;
  return cp;
}

std::u16string Utf8ToUnits(std::string_view s) {
  std::u16string out;
  // One byte never yields more than one unit, and four bytes yield two, so the reserve is never
  // exceeded.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) AppendUtf16(out, NextCodePoint(s, i));
  return out;
}

// Inputs come from NextCodePoint or from UnitsToUtf8, so cp is never a surrogate and never exceeds
// 0x10FFFF.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// UTF-16 units -> UTF-8; an unpaired surrogate becomes "?".
std::string UnitsToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size() * 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    // Only a high surrogate that is directly followed by a low one forms a pair. For example, D83D
    // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      char32_t cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out.push_back('?');
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

// The value of a single-quoted JavaScript string literal whose body is `body`
// (the quotes themselves are not part of it). False when no literal can be
// formed: a raw line break, or a backslash that escapes the closing quote.
bool ResolveStringLiteral(std::u16string_view body, std::u16string& out) {
  out.clear();
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    char16_t c = body[i];
    if (c == u'\n' || c == u'\r') return false;
    if (c == u'\'') return false;  // would end the literal early
    if (c != u'\\') {
      out.push_back(c);
      continue;
    }
    // A backslash as the last character would escape the closing quote.
    if (i + 1 >= body.size()) return false;  // escapes the closing quote: unterminated
    char16_t e = body[++i];
    switch (e) {
      case u'b': out.push_back(u'\b'); break;
      case u't': out.push_back(u'\t'); break;
      case u'n': out.push_back(u'\n'); break;
      case u'v': out.push_back(u'\v'); break;
      case u'f': out.push_back(u'\f'); break;
      case u'r': out.push_back(u'\r'); break;
      // A backslash followed by CR LF is consumed as a single line continuation and adds nothing
      // to the output.
      case u'\r':  // line continuation
        if (i + 1 < body.size() && body[i + 1] == u'\n') ++i;
        break;
      case u'\n': break;
      case u'x': {
        // \x takes exactly two hex digits. With fewer, only the "x" is kept and the following
        // characters are read normally.
        int hi = i + 1 < body.size() ? HexValue(body[i + 1]) : -1;
        int lo = i + 2 < body.size() ? HexValue(body[i + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
          out.push_back(static_cast<char16_t>(hi * 16 + lo));
          i += 2;
        } else {
          out.push_back(u'x');  // the engine takes a malformed \x as a plain x
        }
        break;
      }
      case u'u': {
        int v = 0;
        bool ok = i + 4 < body.size();
        for (std::size_t k = 1; ok && k <= 4; ++k) {
          int h = HexValue(body[i + k]);
          ok = h >= 0;
          v = v * 16 + h;
        }
        if (ok) {
          out.push_back(static_cast<char16_t>(v));
          i += 4;
        } else {
          out.push_back(u'u');
        }
        break;
      }
      default:
        if (e >= u'0' && e <= u'7') {
          // Legacy octal escape: up to three digits, value at most 0377.
          int v = e - u'0';
          // The output never exceeds 0377. For example, \101 gives 65, while \400 takes only "40",
          // which gives 32, and leaves the final "0" as a plain character.
          std::size_t max_digits = e <= u'3' ? 3 : 2;
          for (std::size_t k = 1; k < max_digits && i + 1 < body.size() && body[i + 1] >= u'0' && body[i + 1] <= u'7'; ++k)
            v = v * 8 + (body[++i] - u'0');
          out.push_back(static_cast<char16_t>(v));
        } else {
          out.push_back(e);  // any other escaped character stands for itself
        }
    }
  }
  return true;
}

// JavaScript's global unescape().
std::u16string JsUnescape(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t k = 0; k < s.size(); ++k) {
    char16_t c = s[k];
    if (c == u'%') {
      // %uXXXX is tried before %XX. For example, %u4E2D gives the unit 0x4E2D, while %u12 falls
      // through to the two-digit form and, failing that, stays literal.
      if (k + 6 <= s.size() && s[k + 1] == u'u') {
        int a = HexValue(s[k + 2]), b = HexValue(s[k + 3]), d = HexValue(s[k + 4]), e = HexValue(s[k + 5]);
        if (a >= 0 && b >= 0 && d >= 0 && e >= 0) {
          out.push_back(static_cast<char16_t>((a << 12) | (b << 8) | (d << 4) | e));
          k += 5;
          continue;
        }
      }
      if (k + 3 <= s.size()) {
        int a = HexValue(s[k + 1]), b = HexValue(s[k + 2]);
        if (a >= 0 && b >= 0) {
          out.push_back(static_cast<char16_t>((a << 4) | b));
          k += 2;
          continue;
        }
      }
    }
    // A "%" that starts no valid escape is copied as it is.
    out.push_back(c);
  }
  return out;
}

// One flag per BMP character: set when ToAnsiCodePage gives it back as it is.
// Derived from ToAnsiCodePage itself (one call over every character), so the
// fast path below can never disagree with the one reduction rule.
}  // namespace

std::string Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters are written for each started group of three bytes. For example, 5 bytes give 8
  // characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto b = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters plus "==". Two leftover bytes give three characters
  // plus "=".
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = b(i) << 16;
    if (rest == 2) v |= b(i + 1) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string UrlEncode(std::string_view text, bool keep_unreserved, bool as_utf8) {
  // An empty text returns at once, without any conversion.
  if (text.empty()) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string bytes = as_utf8 ? ToUtf8(text) : platform::Utf8ToGbk(text);
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    bool keep = keep_unreserved && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                    c == '-' || c == '.');
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Each byte becomes two upper-case hex digits. For example, 0xE4 becomes "%E4" and a space
      // becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string ToUtf8(std::string_view text) {
  // Valid input comes back as it is. Otherwise the string is rebuilt through NextCodePoint.
  if (platform::IsValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) AppendUtf8(out, NextCodePoint(text, i));
  return out;
}

std::string Utf8ToAnsi(std::string_view bytes) {
  return platform::ToAnsiCodePage(bytes);
}

std::string Utf16BytesToText(std::string_view bytes) {
  std::size_t i = 0;
  // Only the little-endian mark FF FE is skipped. FE FF is decoded as an ordinary unit.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    i = 2;
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // Each pair of bytes is combined low byte first. The loop condition drops an odd last byte.
  for (; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return platform::ToAnsiCodePage(UnitsToUtf8(units));
}

std::string UnescapeUnicode(std::string_view input) {
  // CR LF is masked so that it does not end the literal. A single leading CR is then dropped; any
  // other bare CR or LF still makes the parse fail.
  std::string text = ReplaceAll(input, "\r\n", "{$}");
  if (!text.empty() && text.front() == '\r') text.erase(0, 1);
  // The literal parser then sees "%u" as plain text, and JsUnescape decodes these escapes together
  // with the %XX ones.
  if (text.find("\\u") != std::string::npos) text = ReplaceAll(text, "\\u", "%u");
  text = ReplaceAll(text, "'", kRightSingleQuote);

  std::string result;
  std::u16string literal;
  // If the parse fails, result stays empty. It is also empty when the text decodes to nothing, and
  // either case leads to the fallback below.
  if (ResolveStringLiteral(Utf8ToUnits(text), literal)) result = platform::ToAnsiCodePage(UnitsToUtf8(JsUnescape(literal)));
  // The fallback reads the masked text, placeholders included, as UTF-16LE bytes.
  if (result.empty()) result = Utf16BytesToText(text);

  // The apostrophe swap is undone before CR LF is restored.
  result = ReplaceAll(result, kRightSingleQuote, "'");
  return ReplaceAll(result, "{$}", "\r\n");
}

}  // namespace qorvalin::web
