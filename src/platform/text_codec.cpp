#include "platform/text_codec.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

namespace qorvalin::platform {
namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Invalid or unmapped GBK input becomes "?", as the platform's code page does.
void ToUnicodeQuestionMark(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                           UConverterCallbackReason reason, UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
  *err = U_ZERO_ERROR;
  const UChar q = u'?';
  ucnv_cbToUWriteUChars(args, &q, 1, 0, err);
}

// One converter per thread: opening one costs more than converting a short text.
UConverter* Gbk() {
  thread_local ConverterPtr conv = [] {
    UErrorCode err = U_ZERO_ERROR;
    ConverterPtr c(ucnv_open("windows-936", &err));
    if (U_FAILURE(err)) return ConverterPtr();
    ucnv_setSubstChars(c.get(), "?", 1, &err);
    err = U_ZERO_ERROR;
    ucnv_setToUCallBack(c.get(), ToUnicodeQuestionMark, nullptr, nullptr, nullptr, &err);
    return c;
  }();
  ucnv_reset(conv.get());
  return conv.get();
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out(utf8.size(), u'\0');
  if (utf8.empty()) return out;
  int32_t len = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &len,
                       utf8.data(), static_cast<int32_t>(utf8.size()), u'?', nullptr, &err);
  if (U_FAILURE(err)) return {};
  out.resize(static_cast<std::size_t>(len));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out(text.size() * 3, '\0');
  if (text.empty()) return {};
  int32_t len = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len,
                     reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                     u'?', nullptr, &err);
  if (U_FAILURE(err)) return {};
  out.resize(static_cast<std::size_t>(len));
  return out;
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Characters of the basic plane that GBK holds and gives back unchanged. Built
// once from the converter itself, one character at a time (a bulk conversion
// can pair a lone byte with its neighbour), so the fast path can never disagree
// with the general one. Takes a few milliseconds on first use.
const std::vector<bool>& GbkKeeps() {
  static const std::vector<bool> table = [] {
    std::vector<bool> keeps(0x10000, false);
    for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      UConverter* conv = Gbk();
      if (!conv) break;
      const UChar unit = static_cast<UChar>(cp);
      char bytes[8];
      UErrorCode err = U_ZERO_ERROR;
      int32_t n = ucnv_fromUChars(conv, bytes, sizeof bytes, &unit, 1, &err);
      if (U_FAILURE(err)) continue;
      UChar back[4];
      conv = Gbk();
      int32_t m = ucnv_toUChars(conv, back, 4, bytes, n, &err);
      if (U_SUCCESS(err) && m == 1 && back[0] == unit) keeps[cp] = true;
    }
    return keeps;
  }();
  return table;
}

}  // namespace

bool TextGbkHoldsUnchanged(std::string_view s) {
  const std::vector<bool>& keeps = GbkKeeps();
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) { ++i; continue; }
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF && i + 1 < n) {
      unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
      if ((c1 & 0xC0) != 0x80) return false;
      cp = ((c & 0x1F) << 6) | (c1 & 0x3F);
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF && i + 2 < n) {
      unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
      unsigned char c2 = static_cast<unsigned char>(s[i + 2]);
      if ((c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80) return false;
      cp = ((c & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F);
      if (cp < 0x800) return false;  // overlong
      i += 3;
    } else {
      return false;  // four-byte characters, invalid bytes: GBK has none of them
    }
    if (!keeps[cp]) return false;  // surrogates are never in the table
  }
  return true;
}

std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  UConverter* conv = Gbk();
  if (!conv) return std::string(gbk.size(), '?');
  std::u16string wide(gbk.size() + 1, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(conv, reinterpret_cast<UChar*>(wide.data()), static_cast<int32_t>(wide.size()),
                            gbk.data(), static_cast<int32_t>(gbk.size()), &err);
  if (U_FAILURE(err)) return {};
  wide.resize(static_cast<std::size_t>(n));
  return Utf16ToUtf8(wide);
}

std::string Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  UConverter* conv = Gbk();
  std::u16string wide = Utf8ToUtf16(utf8);
  if (!conv) return std::string(wide.size(), '?');
  std::string out(wide.size() * 2 + 1, '\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()),
                              reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()), &err);
  if (U_FAILURE(err)) return {};
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string ToAnsiCodePage(std::string_view utf8) {
  // Almost every answer holds only characters GBK keeps; those need no conversion.
  if (TextGbkHoldsUnchanged(utf8)) return std::string(utf8);
  return GbkToUtf8(Utf8ToGbk(utf8));
}

std::size_t GbkLength(std::string_view utf8) {
  if (IsAscii(utf8)) return utf8.size();
  return Utf8ToGbk(utf8).size();
}

std::string TruncateToGbkBytes(std::string_view utf8, std::size_t max_bytes) {
  std::string gbk = Utf8ToGbk(utf8);
  if (gbk.size() <= max_bytes) return GbkToUtf8(gbk);
  // Walk whole GBK characters: only 0x81 to 0xFE lead a two-byte character;
  // 0x80 (the euro sign) and 0xFF (U+F8F5) stand alone, and pairing 0xFF
  // with the byte after it would cut a character in two.
  std::size_t cut = 0;
  while (cut < gbk.size()) {
    const unsigned char lead = static_cast<unsigned char>(gbk[cut]);
    std::size_t step = lead >= 0x81 && lead <= 0xFE && cut + 1 < gbk.size() ? 2 : 1;
    if (cut + step > max_bytes) break;
    cut += step;
  }
  return GbkToUtf8(std::string_view(gbk).substr(0, cut));
}

bool GbkHoldsUnchanged(char32_t cp) {
  if (cp < 0x80) return true;
  return cp < 0x10000 && GbkKeeps()[cp];
}

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0, n = bytes.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    std::size_t len;
    char32_t cp;
    if (c < 0x80) { ++i; continue; }
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(bytes[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

}  // namespace qorvalin::platform
