#include "json/json_writer.h"

#include "json/json_reader.h"

#include "platform/text_codec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qorvalin::json {
namespace {

// Code points the writer escapes as \uXXXX besides the control characters:
// invisible and line-breaking characters that some readers mishandle.
inline bool NeedsUnicodeEscape(char32_t cp) {
  return (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x600 && cp <= 0x604) ||
         cp == 0x70F || cp == 0x17B4 || cp == 0x17B5 || (cp >= 0x200C && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202F) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF ||
         (cp >= 0xFFF0 && cp <= 0xFFFF);
}

// What the writer does with a string byte.
enum LeadKind : std::uint8_t {
  kAsciiPlain,         // printable ASCII other than '"' and '\\': as it is
  kAsciiEscape,        // '"', '\\', control characters and DEL: escaped
  kNeverEscapedTwo,    // C3..D7, D9..DB, DD..DF: a two-byte character never escaped
  kNeverEscapedThree,  // E3..EC, EE: a three-byte character never escaped
  kOther,              // anything else: decoded and looked at
};

constexpr std::array<LeadKind, 256> kLeadKind = [] {
  std::array<LeadKind, 256> t{};
  for (int c = 0; c < 256; ++c) {
    LeadKind k = kOther;
    if (c < 0x80) k = (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? kAsciiPlain : kAsciiEscape;
    else if ((c >= 0xC3 && c <= 0xD7) || (c >= 0xD9 && c <= 0xDB) || (c >= 0xDD && c <= 0xDF)) k = kNeverEscapedTwo;
    else if ((c >= 0xE3 && c <= 0xEC) || c == 0xEE) k = kNeverEscapedThree;
    t[static_cast<std::size_t>(c)] = k;
  }
  return t;
}();

inline bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

#if defined(__SSE2__)
// One bit for each of the 16 bytes at p that is not written as it stands
// when it is ASCII ('"', '\\', a control character, DEL) or that is no ASCII.
inline int StopMask16(const unsigned char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Compared as signed bytes, everything from 0x80 up is below 0x20 too.
  const __m128i quote_or_backslash =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  const __m128i control = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
  return _mm_movemask_epi8(_mm_or_si128(quote_or_backslash, control));
}

// Position of the first such byte of the 16 at p, or 16 when there is none.
inline int FirstStop16(const unsigned char* p) {
  const int mask = StopMask16(p);
  return mask == 0 ? 16 : __builtin_ctz(static_cast<unsigned>(mask));
}
#endif

// Builds under AddressSanitizer never look past the end of a string.
#if defined(__SANITIZE_ADDRESS__)
#define QV_WRITER_NO_OVERREAD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define QV_WRITER_NO_OVERREAD 1
#endif
#endif

// True when all eight bytes are printable ASCII other than '"' and '\\'.
[[maybe_unused]] inline bool PlainAscii8(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const std::uint64_t below_space = (v - 0x2020202020202020ULL) & ~v & kHigh;
  return ((v & kHigh) | below_space | has_zero(v ^ 0x2222222222222222ULL) | has_zero(v ^ 0x5C5C5C5C5C5C5C5CULL) |
          has_zero(v ^ 0x7F7F7F7F7F7F7F7FULL)) == 0;
}

// Characters of the basic plane that the ANSI reduction leaves as they are,
// one bit each, taken from the code page itself once.
const std::array<std::uint64_t, 1024>& GbkHeld() {
  static const std::array<std::uint64_t, 1024> bits = [] {
    std::array<std::uint64_t, 1024> b{};
    for (char32_t cp = 0; cp < 0x10000; ++cp)
      if (platform::GbkHoldsUnchanged(cp)) b[cp >> 6] |= std::uint64_t{1} << (cp & 63);
    return b;
  }();
  return bits;
}

// The text being written. Bytes gather in a small buffer of the writer's own
// and reach the string a block at a time, appended to the room made for them:
// std::string's push_back checks and calls out of line for every byte, and
// writing into the string's own buffer would need it resized first, which
// fills every byte with zeros before it is written (and again at each
// doubling). Long pieces go to the string directly.
class Output {
 public:
  explicit Output(std::string& text) : text_(text) {}

  [[gnu::always_inline]] void Put(char c) {
    if (cur_ == end_) Flush();
    *cur_++ = c;
  }
  [[gnu::always_inline]] void Put(const char* p, std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) {
      PutLong(p, n);
      return;
    }
    std::memcpy(cur_, p, n);
    cur_ += n;
  }
  [[gnu::always_inline]] void Put(std::string_view s) { Put(s.data(), s.size()); }
  template <std::size_t N>
  [[gnu::always_inline]] void Put(const char (&literal)[N]) {
    Put(literal, N - 1);
  }

  void Finish() { Flush(); }

 private:
  static constexpr std::size_t kBlock = 16 * 1024;

  [[gnu::noinline]] void Flush() {
    text_.append(block_, static_cast<std::size_t>(cur_ - block_));
    cur_ = block_;
  }

  [[gnu::noinline]] void PutLong(const char* p, std::size_t n) {
    Flush();
    if (n >= kBlock / 2) {
      text_.append(p, n);
      return;
    }
    std::memcpy(cur_, p, n);
    cur_ += n;
  }

  std::string& text_;
  char block_[kBlock];
  char* cur_ = block_;
  char* const end_ = block_ + kBlock;
};

void AppendUnicodeEscape(Output& out, char32_t cp) {
  static const char kHex[] = "0123456789abcdef";
  const char buf[6] = {'\\', 'u', kHex[(cp >> 12) & 15], kHex[(cp >> 8) & 15], kHex[(cp >> 4) & 15], kHex[cp & 15]};
  out.Put(buf, 6);
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Decodes the well-formed UTF-8 sequence at s[i] (lead byte 0x80 or above);
// its length, or 0 for a byte that starts none.
std::size_t Decode(std::string_view s, std::size_t i, char32_t& cp) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  const std::size_t left = s.size() - i;
  const unsigned char c = p[0];
  auto cont = [&](std::size_t k) { return k < left && (p[k] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF && cont(1)) {
    cp = static_cast<char32_t>(((c & 0x1F) << 6) | (p[1] & 0x3F));
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    cp = static_cast<char32_t>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
    return cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    cp = static_cast<char32_t>(((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F));
    return cp >= 0x10000 && cp <= 0x10FFFF ? 4 : 0;
  }
  return 0;
}

class Writer {
 public:
  Writer(std::string& out, WriteOptions options) : out_(out), options_(options) {}

  // Cuts the text to what was written; call once, after the last Value().
  void Finish() { out_.Finish(); }

  // False once a character was written raw that the ANSI reduction would change.
  bool gbk_held() const { return gbk_held_; }

  void Value(const JsonValue& v, int depth) {
    switch (v.type()) {
      case JsonValue::value_t::object: {
        if (depth >= kMaxJsonDepth) {  // built deeper than the reader takes back
          out_.Put("null");
          return;
        }
        out_.Put('{');
        bool first = true;
        for (const auto& [key, member] : v.get_ref<const JsonValue::object_t&>()) {
          if (!first) out_.Put(',');
          first = false;
          String(key);
          out_.Put(':');
          Value(member, depth + 1);
        }
        out_.Put('}');
        return;
      }
      case JsonValue::value_t::array: {
        if (depth >= kMaxJsonDepth) {
          out_.Put("null");
          return;
        }
        out_.Put('[');
        bool first = true;
        for (const auto& e : v.get_ref<const JsonValue::array_t&>()) {
          if (!first) out_.Put(',');
          first = false;
          Value(e, depth + 1);
        }
        out_.Put(']');
        return;
      }
      case JsonValue::value_t::string:
        String(v.get_ref<const JsonString&>());
        return;
      case JsonValue::value_t::boolean:
        out_.Put(v.get<bool>() ? "true" : "false");
        return;
      case JsonValue::value_t::number_float: {
        const double d = v.get<double>();
        out_.Put(std::isfinite(d) ? FormatEcmaNumber(d) : "null");
        return;
      }
      case JsonValue::value_t::number_integer:
        out_.Put(FormatEcmaNumber(static_cast<double>(v.get<std::int64_t>())));
        return;
      case JsonValue::value_t::number_unsigned:
        out_.Put(FormatEcmaNumber(static_cast<double>(v.get<std::uint64_t>())));
        return;
      default:
        out_.Put("null");
        return;
    }
  }

 private:

  void String(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
#if defined(__SSE2__) && !defined(QV_WRITER_NO_OVERREAD)
    // Most keys and many values are short plain ASCII: one 16-byte look at
    // them, as long as it stays on the string's page (bytes read beyond the
    // string are never used; AddressSanitizer would rightly object, so its
    // builds take the loop below).
    if (n <= 16 && (reinterpret_cast<std::uintptr_t>(p) & 4095) <= 4096 - 16) {
      const unsigned mask = static_cast<unsigned>(StopMask16(p)) & ((1u << n) - 1);
      if (mask == 0) {
        out_.Put('"');
        out_.Put(s.data(), n);
        out_.Put('"');
        return;
      }
    }
#endif
    out_.Put('"');
    std::size_t run = 0;  // start of the pending run written as it stands
    std::size_t i = 0;
    auto flush = [&](std::size_t upto) { out_.Put(s.data() + run, upto - run); };
    while (i < n) {
      const unsigned char c = p[i];
      const LeadKind kind = kLeadKind[c];
      if (kind == kAsciiPlain) {
        // ASCII tends to come in runs: many bytes at a time once one is seen.
        ++i;
#if defined(__SSE2__)
        while (n - i >= 16) {
          const int at = FirstStop16(p + i);
          i += static_cast<std::size_t>(at);
          if (at < 16) break;
        }
#else
        if (n - i >= 8 && p[i] < 0x80)
          while (n - i >= 8 && PlainAscii8(p + i)) i += 8;
#endif
        continue;
      }
      if (kind == kAsciiEscape) {
        flush(i);
        switch (c) {
          case '"': out_.Put("\\\""); break;
          case '\\': out_.Put("\\\\"); break;
          case '\b': out_.Put("\\b"); break;
          case '\t': out_.Put("\\t"); break;
          case '\n': out_.Put("\\n"); break;
          case '\f': out_.Put("\\f"); break;
          case '\r': out_.Put("\\r"); break;
          default: AppendUnicodeEscape(out_, c); break;  // other controls and DEL
        }
        run = ++i;
        continue;
      }
      // Most text (CJK included) is made of characters that are never escaped:
      // only their form and whether the code page holds them are checked.
      if (kind == kNeverEscapedTwo && n - i >= 2 && Continuation(p[i + 1])) {
        if (gbk_held_) NoteHeld(static_cast<char32_t>(((c & 0x1F) << 6) | (p[i + 1] & 0x3F)));
        i += 2;
        continue;
      }
      if (kind == kNeverEscapedThree && n - i >= 3 && Continuation(p[i + 1]) && Continuation(p[i + 2])) {
        // A run of them (Chinese text) in one tight loop.
        const std::uint64_t* held = held_.data();
        bool all_held = gbk_held_;
        do {
          const auto cp = static_cast<char32_t>(((p[i] & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
          all_held &= static_cast<bool>(held[cp >> 6] >> (cp & 63) & 1);
          i += 3;
        } while (n - i >= 3 && kLeadKind[p[i]] == kNeverEscapedThree && Continuation(p[i + 1]) &&
                 Continuation(p[i + 2]));
        gbk_held_ = all_held;
        continue;
      }
      char32_t cp = 0;
      const std::size_t len = Decode(s, i, cp);
      if (len == 0) {
        flush(i);
        out_.Put('?');
        run = ++i;
        continue;
      }
      if (cp == 0x2400 && options_.expand_placeholder) {
        flush(i);
        i = Placeholder(s, i + len);
        run = i;
        continue;
      }
      if (NeedsUnicodeEscape(cp)) {
        flush(i);
        AppendUnicodeEscape(out_, cp);
        run = i + len;
      } else if (gbk_held_) {
        if (len == 4) gbk_held_ = false;
        else NoteHeld(cp);
      }
      i += len;
    }
    flush(n);
    out_.Put('"');
  }

  void NoteHeld(char32_t cp) {
    if (!(held_[cp >> 6] >> (cp & 63) & 1)) gbk_held_ = false;
  }

  // A stored backslash at s[at - 3]: one backslash where it starts a valid
  // escape together with what follows (so ready-made escapes such as \u4e2d or
  // \/ come out exactly as stored), else an escaped backslash, so the text
  // always stays valid JSON. Two stored backslashes in a row are one escaped
  // backslash. Returns where writing goes on.
  std::size_t Placeholder(std::string_view s, std::size_t at) {
    if (s.substr(at, kBackslashPlaceholder.size()) == kBackslashPlaceholder) {
      out_.Put("\\\\");
      return at + kBackslashPlaceholder.size();
    }
    out_.Put(StartsEscape(s, at) ? "\\" : "\\\\");
    return at;
  }

  // True when a backslash written before the text at s[at] starts a valid
  // escape: s[at] as this writer writes it is one of / b f n r t, or u and
  // four hex digits, or is itself an escape (\b, \t, \u00XX, ...) other than
  // \" and \\.
  static bool StartsEscape(std::string_view s, std::size_t at) {
    if (at >= s.size()) return false;
    const auto c = static_cast<unsigned char>(s[at]);
    switch (c) {
      case '/': case 'b': case 'f': case 'n': case 'r': case 't': return true;
      case 'u':
        return at + 4 < s.size() && IsHex(s[at + 1]) && IsHex(s[at + 2]) && IsHex(s[at + 3]) && IsHex(s[at + 4]);
      default: break;
    }
    if (c < 0x20 || c == 0x7F) return true;  // written as \b, \t, \n, \f, \r or \u00XX
    if (c < 0x80) return false;
    char32_t cp = 0;
    return Decode(s, at, cp) != 0 && NeedsUnicodeEscape(cp);
  }

  Output out_;
  WriteOptions options_;
  const std::array<std::uint64_t, 1024>& held_ = GbkHeld();
  bool gbk_held_ = true;
};

}  // namespace

std::string FormatEcmaNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return "0";
  char buf[64];
  // Shortest round-trip digits in scientific form: d[.ddd]e±XX.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits += c;
  int exp10 = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
  const int k = static_cast<int>(digits.size());
  const int n = exp10 + 1;  // position of the decimal point relative to the digits
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<std::size_t>(n));
    out += '.';
    out.append(digits, static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += n - 1 >= 0 ? '+' : '-';
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

std::string FormatNumberText(double value) {
  // "%.13g" alone would turn a 15-digit goods id into 1.234567890123e+14.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) <= 9007199254740992.0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", value == 0 ? 0.0 : value);
    return buf;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.13g", value);
  return buf;
}

std::string WriteJson(const JsonValue& value, WriteOptions options) {
  std::string out;
  out.reserve(options.reserve);
  Writer writer(out, options);
  writer.Value(value, 0);
  writer.Finish();
  return out;
}

std::string WriteJsonAnsi(const JsonValue& value, WriteOptions options) {
  std::string out;
  out.reserve(options.reserve);
  Writer writer(out, options);
  writer.Value(value, 0);
  writer.Finish();
  if (writer.gbk_held()) return out;
  return platform::ToAnsiCodePage(out);
}

}  // namespace qorvalin::json
