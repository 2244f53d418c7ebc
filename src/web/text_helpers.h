#pragma once

#include <string>
#include <string_view>

// Codecs of the texts the request operations send and receive: Base64,
// percent-encoding, UTF-8 repair, answer escapes. The plain text helpers
// (searches, splitting) are in platform/text_helpers.h.
//
// Texts are UTF-8 inside the program; a character the ANSI code page (GBK)
// cannot hold becomes "?" wherever a text is reduced to it.
namespace qorvalin::web {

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

}  // namespace qorvalin::web
