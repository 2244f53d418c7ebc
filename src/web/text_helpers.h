#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers and codecs shared by the request operations and the
// marketplace code.
//
// Text model: every text is UTF-8 inside the program. Positions given to and
// taken by these helpers are 1-based BYTE offsets into that UTF-8 text. They
// never leave the program (callers pass 1 or a position one of these helpers
// returned), so there is no need to count in GBK here; where a GBK byte count
// is observable (titles, scrambled files) the caller uses platform/text_codec.h.
// A case-sensitive search on UTF-8 can never match in the middle of a
// character, and the case-insensitive search folds ASCII letters only, so
// byte offsets always land on character boundaries.
//
// Nothing here reports an error: a missing marker or an empty input gives "",
// and a character the ANSI code page (GBK) cannot hold becomes "?" wherever a
// text is reduced to it.
namespace qorvalin::web {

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

// True when `needle` (not empty) occurs in `text` with ASCII letters compared
// without case.
bool ContainsIgnoreCase(std::string_view text, std::string_view needle);

// Standard Base64 (RFC 4648) with "=" padding and no line breaks.
std::string Base64Encode(std::string_view bytes);

// Percent-encodes every byte as "%" + two upper-case hex digits; with
// keep_unreserved, the bytes A-Z a-z 0-9 "-" "." stay as they are. The bytes
// are those the text has on the wire of the system it talks to: its GBK bytes,
// or its UTF-8 bytes when as_utf8 is set (characters GBK cannot hold become
// "?" in the GBK form).
std::string UrlEncode(std::string_view text, bool keep_unreserved = false, bool as_utf8 = false);

// The UTF-8 bytes of the text. Texts are UTF-8 already, so this is the
// identity on valid UTF-8; an invalid byte sequence becomes "?".
std::string ToUtf8(std::string_view text);

// Bytes received as UTF-8 reduced to what the ANSI code page holds: the
// result is UTF-8 text in which every character GBK lacks, and every invalid
// byte sequence, is "?".
std::string Utf8ToAnsi(std::string_view bytes);

// Decodes the \uXXXX and %XX / %uXXXX escapes of an answer text the way a
// JavaScript unescape over a single-quoted string literal does, without any
// script engine. CR LF and apostrophes come back as they were; when the text
// cannot form such a literal (a bare line break, a trailing backslash) the
// result is the text's bytes read as UTF-16LE. Result reduced to GBK ("?").
std::string UnescapeUnicode(std::string_view text);

// The bytes read as UTF-16LE (a leading byte-order mark is skipped, an odd
// last byte ignored), returned as text reduced to GBK ("?" for characters GBK
// lacks and for unpaired surrogates).
std::string Utf16BytesToText(std::string_view bytes);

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

// Every occurrence of `from` replaced by `to` (nothing when `from` is empty).
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// True when the text is one or more ASCII digits and nothing else.
bool IsAllDigits(std::string_view text);

// Appends the text as the content of a JSON string (no quotes around it):
// quote, backslash and control characters escaped, every other byte as it is.
void AppendJsonStringContent(std::string& out, std::string_view text);

}  // namespace qorvalin::web
