#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers shared by every layer above this one: searches between
// markers, splitting, trimming, replacing.
//
// Text model: every text is UTF-8 inside the program. Positions given to and
// taken by these helpers are 1-based BYTE offsets into that UTF-8 text. They
// never leave the program (callers pass 1 or a position one of these helpers
// returned), so there is no need to count in GBK here; where a GBK byte count
// is observable (titles, scrambled files) the caller uses platform/text_codec.h.
// A case-sensitive search on UTF-8 can never match in the middle of a
// character, and the case-insensitive search folds ASCII letters only, so
// byte offsets always land on character boundaries. A missing marker or an
// empty input gives "".
namespace qorvalin::platform {

// In a TextBetween marker (and in regular-expression patterns) this stands for
// one double quote, so callers can write quotes without escaping them.
inline constexpr std::string_view kQuoteMarker = "#引号";
// The text between the first `left` found at or after byte position `start`
// (1-based; 0 counts as 1) and the next `right` after it; "" when either
// marker is missing or empty. "#引号" in a marker means a double quote.
std::string TextBetween(std::string_view text, std::string_view left, std::string_view right,
                        std::size_t start = 1, bool ignore_case = false);
// Everything before the first `marker` found at or after byte position `start`
// (1-based; 0 counts as 1); "" when the marker is missing or empty.
std::string TextBefore(std::string_view text, std::string_view marker, std::size_t start = 1,
                       bool ignore_case = false);
// 1-based byte position of `needle` at or after `start`, -1 when absent or
// empty. The one search routine of this file, exposed for the callers that
// mirror TextBetween by hand.
long long FindText(std::string_view text, std::string_view needle, std::size_t start = 1,
                   bool ignore_case = false);
// One needle searched for in many texts, ASCII letters compared without case
// (the search FindText makes with ignore_case). Boyer-Moore with its
// good-suffix rule stays linear even for a long, repetitive needle in a
// megabyte text (Horspool alone does not); its tables are made once here.
class FoldedSearch {
 public:
  explicit FoldedSearch(std::string_view needle);
  FoldedSearch(const FoldedSearch&) = delete;
  FoldedSearch& operator=(const FoldedSearch&) = delete;
  // 0-based position of the needle at or after `from`; npos when absent or
  // when the needle is empty.
  std::size_t Find(std::string_view text, std::size_t from = 0) const;

 private:
  struct Hash {
    std::size_t operator()(char c) const;
  };
  struct Equal {
    bool operator()(char a, char b) const;
  };
  std::string needle_;
  std::boyer_moore_searcher<std::string::const_iterator, Hash, Equal> searcher_;
};
// True when `needle` (not empty) occurs in `text` with ASCII letters compared
// without case.
bool ContainsIgnoreCase(std::string_view text, std::string_view needle);
// Sorts the numbers ascending, in place; NaN values, should any appear, go last.
void SortNumbers(std::vector<double>& numbers);
// ASCII spaces and full-width spaces (U+3000) removed at both ends.
std::string_view TrimBlanks(std::string_view text);
// The pieces between separators: a trailing separator yields no empty last
// piece, two separators in a row yield an empty piece, "" yields no piece.
// An empty separator yields the whole text as one piece.
std::vector<std::string_view> SplitText(std::string_view text, std::string_view separator);
// The lines of a text: every LF (or CR LF) ends a line; a line break at the very
// end adds no empty last line. Lists, pending lines and answers all split this way.
std::vector<std::string> SplitLines(std::string_view text);
// Every occurrence of `from` replaced by `to`, left to right (nothing when
// `from` is empty); with ignore_case ASCII letters of `from` match either case.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to, bool ignore_case = false);
// The first occurrence only.
std::string ReplaceFirst(std::string_view text, std::string_view from, std::string_view to, bool ignore_case = false);
// True when the text is one or more ASCII digits and nothing else.
bool IsAllDigits(std::string_view text);
// Natural name order, as a person sorts file names: runs of ASCII digits
// compare by their value ("商品2" before "商品10"), other bytes with ASCII
// letters folded. Names equal that way are ordered by fewer leading zeros,
// then by letter case, so the order is total.
bool NaturalLess(std::string_view a, std::string_view b);
// Appends the text as the content of a JSON string (no quotes around it):
// quote, backslash and control characters escaped, every other byte as it is.
void AppendJsonStringContent(std::string& out, std::string_view text);
}  // namespace qorvalin::platform
