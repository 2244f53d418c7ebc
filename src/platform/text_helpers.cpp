/*
 * Byte-level helpers for UTF-8 text: searching, splitting, trimming, replacing, natural ordering
 * and JSON escaping. Every search goes through FindFrom, which takes a 0-based index and uses
 * either string_view::find or a FoldedSearch built for that needle. The 1-based public functions
 * convert their start with StartIndex and add 1 to what they return. ReplaceAll, ReplaceFirst,
 * TextBetween and TextBefore are built on FindFrom. FoldedSearch pairs its own copy of the needle
 * with a boyer_moore_searcher over that copy, with hashing and comparison done on FoldAscii bytes.
 * No state is shared between calls.
 */
#include "platform/text_helpers.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/ascii_text.h"

namespace qorvalin::platform {
namespace {

// The full-width space as its three UTF-8 bytes, so TrimBlanks removes it as a whole sequence and
// never leaves part of a character behind.
constexpr std::string_view kFullWidthSpace = "\xE3\x80\x80";  // U+3000


// Byte index of needle at or after from, npos when absent.
std::size_t FindFrom(std::string_view text, std::string_view needle, std::size_t from, bool ignore_case) {
  // The guard makes an empty needle give npos, which FindText turns into -1. It also checks from
  // against the size before subtracting, so the subtraction cannot wrap. Example: in "abc" from 2,
  // the needle "bc" needs 2 bytes but only 1 remains, so npos is returned without a search. A
  // case-insensitive call builds a new FoldedSearch, and so new tables, each time.
  if (needle.empty() || from > text.size() || needle.size() > text.size() - from) return std::string_view::npos;
  if (!ignore_case) return text.find(needle, from);
  return FoldedSearch(needle).Find(text, from);
}

// Converts a 1-based position to a 0-based index, with 0 treated like 1. Example: start 5 gives
// index 4, and both 0 and 1 give 0.
std::size_t StartIndex(std::size_t start) { return start == 0 ? 0 : start - 1; }

}  // namespace

// Equal treats bytes as the same once folded, so the hash must also be taken on the folded byte,
// or equal bytes could land in different buckets. The unsigned char cast keeps bytes of 0x80 and
// above in the range 0..255.
std::size_t FoldedSearch::Hash::operator()(char c) const { return static_cast<unsigned char>(FoldAscii(c)); }

bool FoldedSearch::Equal::operator()(char a, char b) const { return FoldAscii(a) == FoldAscii(b); }

// needle_ is declared before searcher_, so it is built first. The searcher then holds iterators
// into needle_'s own storage, which is why copying is disabled: a copy would point into another
// object's string.
FoldedSearch::FoldedSearch(std::string_view needle)
    : needle_(needle), searcher_(needle_.begin(), needle_.end(), Hash{}, Equal{}) {}

// Uses the same bounds guard as FindFrom, then runs std::search with the prebuilt searcher and
// turns the matching iterator back into a 0-based index.
std::size_t FoldedSearch::Find(std::string_view text, std::size_t from) const {
  if (needle_.empty() || from > text.size() || needle_.size() > text.size() - from) return std::string_view::npos;
  auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), searcher_);
  if (it == text.end()) return std::string_view::npos;
  return static_cast<std::size_t>(it - text.begin());
}

std::string_view TrimBlanks(std::string_view text) {
  for (;;) {
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    else if (text.starts_with(kFullWidthSpace)) text.remove_prefix(kFullWidthSpace.size());
    else break;
  }
  for (;;) {
    if (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    else if (text.ends_with(kFullWidthSpace)) text.remove_suffix(kFullWidthSpace.size());
    else break;
  }
  return text;
}

// The pieces are views into text, so text must outlive them. Example: "a,,b," with "," gives "a",
// "", "b"; after the last separator from equals the size, so the loop ends without adding an empty
// piece.
std::vector<std::string_view> SplitText(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.push_back(text);
    return pieces;
  }
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t at = text.find(separator, from);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(from));
      break;
    }
    pieces.push_back(text.substr(from, at - from));
    from = at + separator.size();
  }
  return pieces;
}

// Example: "a\r\nb\n" gives "a" and "b". "\n" alone gives one empty line and "" gives none. A CR
// is removed only when it sits directly before the LF or at the end of the text.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.emplace_back(text.substr(start, stop - start));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

// Matches do not overlap, because pos jumps past each one. Example: "aaa" with "aa" replaced by
// "b": the match at 0 writes "b" and sets pos to 2, the next search finds no room, and the result
// is "ba".
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to, bool ignore_case) {
  if (from.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    std::size_t at = FindFrom(text, from, pos, ignore_case);
    if (at == std::string_view::npos) break;
    out.append(text.substr(pos, at - pos));
    out.append(to);
    pos = at + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string ReplaceFirst(std::string_view text, std::string_view from, std::string_view to, bool ignore_case) {
  const std::size_t at = from.empty() ? std::string_view::npos : FindFrom(text, from, 0, ignore_case);
  if (at == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, at));
  out.append(to);
  out.append(text.substr(at + from.size()));
  return out;
}

// Example: "abcabc", needle "c", start 4: the search begins at index 3, finds index 5 and returns
// 6. A caller can pass that 6 back as the start of the next search.
long long FindText(std::string_view text, std::string_view needle, std::size_t start, bool ignore_case) {
  std::size_t at = FindFrom(text, needle, StartIndex(start), ignore_case);
  return at == std::string_view::npos ? -1 : static_cast<long long>(at) + 1;
}

// Searches from position 1. An empty needle gives -1 from FindText, so the result is false.
bool ContainsIgnoreCase(std::string_view text, std::string_view needle) {
  return FindText(text, needle, 1, true) > 0;
}

std::string TextBetween(std::string_view text, std::string_view left, std::string_view right, std::size_t start,
                        bool ignore_case) {
  // The quote marker is replaced in both markers before searching, case-sensitively, whatever
  // ignore_case says.
  const std::string l = ReplaceAll(left, kQuoteMarker, "\"");
  const std::string r = ReplaceAll(right, kQuoteMarker, "\"");
  std::size_t a = FindFrom(text, l, StartIndex(start), ignore_case);
  if (a == std::string_view::npos) return {};
  std::size_t from = a + l.size();
  // right is searched only after the end of left, so the two markers cannot overlap. Example:
  // "a[b]c[d]" with "[" and "]": start 1 gives "b"; start 5 starts at index 4 and gives "d". An
  // empty text between the markers also gives "", the same as a missing marker.
  std::size_t b = FindFrom(text, r, from, ignore_case);
  if (b == std::string_view::npos) return {};
  return std::string(text.substr(from, b - from));
}

// The result always starts at the beginning of text, not at start. Example: "k=v;k2=v2", marker
// "=", start 4 gives "k=v;k2".
std::string TextBefore(std::string_view text, std::string_view marker, std::size_t start, bool ignore_case) {
  std::size_t at = FindFrom(text, marker, StartIndex(start), ignore_case);
  if (at == std::string_view::npos) return {};
  return std::string(text.substr(0, at));
}

void SortNumbers(std::vector<double>& numbers) {
  // The NaN values are moved past the end first (partition does not keep their order) and only the
  // non-NaN range is sorted. Passing NaN to std::sort with < would break its strict weak ordering.
  auto nan_begin = std::partition(numbers.begin(), numbers.end(), [](double v) { return !std::isnan(v); });
  std::sort(numbers.begin(), nan_begin);
}

bool IsAllDigits(std::string_view text) {
  // An empty text counts as false. A sign, dot or blank also makes the result false.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

void AppendJsonStringContent(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          // Bytes of 0x80 and above are copied unchanged, so UTF-8 passes through. 0x7F is copied
          // unchanged as well.
          out += static_cast<char>(c);
        }
    }
  }
}

bool NaturalLess(std::string_view a, std::string_view b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The first difference that does not decide by itself: leading zeros, then case.
  int tie = 0;
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Leading zeros are skipped before comparing, so "007" and "7" compare as equal values, and
    // the zero count is kept only as a tie-breaker.
    if (digit(a[i]) && digit(b[j])) {
      std::size_t a_value = i, b_value = j;
      while (a_value < a.size() && a[a_value] == '0') ++a_value;
      while (b_value < b.size() && b[b_value] == '0') ++b_value;
      std::size_t a_end = a_value, b_end = b_value;
      while (a_end < a.size() && digit(a[a_end])) ++a_end;
      while (b_end < b.size() && digit(b[b_end])) ++b_end;
      // Without leading zeros, a longer run is a larger number; runs of one
      // length compare digit by digit, so no run is too long for this.
      if (a_end - a_value != b_end - b_value) return a_end - a_value < b_end - b_value;
      const int order = a.substr(a_value, a_end - a_value).compare(b.substr(b_value, b_end - b_value));
      if (order != 0) return order < 0;
      // Only the first difference is recorded, and fewer zeros sorts first. Example: "a007"
      // against "a7": both runs have the value 7, a has 2 zeros and b has 0, so tie becomes 1 and
      // in the end "a7" sorts first.
      if (tie == 0 && a_value - i != b_value - j) tie = a_value - i < b_value - j ? -1 : 1;
      i = a_end;
      j = b_end;
      continue;
    }
    // Digit runs are only compared as numbers when both sides are at a digit. Otherwise the bytes
    // are compared folded and unsigned, so UTF-8 lead bytes sort after ASCII.
    const auto ca = static_cast<unsigned char>(FoldAscii(a[i]));
    const auto cb = static_cast<unsigned char>(FoldAscii(b[j]));
    if (ca != cb) return ca < cb;
    // Bytes that differ only in case set tie by their raw values. Example: 'A' (65) against 'a'
    // (97) gives -1, so "A" sorts before "a".
    if (tie == 0 && a[i] != b[j]) tie = static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  // When both texts are used up, only the tie decides. Identical texts leave tie at 0 and give
  // false, as a strict order needs.
  if (i == a.size() && j == b.size()) return tie < 0;
  // When one text is used up first, the shorter one sorts first. Example: "ab" sorts before "abc".
  return i == a.size();
}

}  // namespace qorvalin::platform
