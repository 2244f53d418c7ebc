#pragma once

#include "json/json_value.h"

#include <string>
#include <string_view>

// Writing JSON text for JsonDoc.
namespace qorvalin::json {

// U+2400, the stand-in for a backslash stored by JsonDoc::set_text.
inline constexpr std::string_view kBackslashPlaceholder = "\xE2\x90\x80";

// Number as the ECMAScript Number-to-String form: shortest round-trip digits,
// 1e21 -> "1e+21", 1e-7 -> "1e-7", -0 -> "0", NaN/Infinity -> "NaN"/"Infinity".
std::string FormatEcmaNumber(double value);

// Number as the program's number text: whole numbers that a double holds
// exactly as their digits, anything else as "%.13g".
std::string FormatNumberText(double value);

struct WriteOptions {
  // Turn each stored placeholder back into a backslash (the finished document
  // text); otherwise the placeholder stays a character of its own.
  bool expand_placeholder = false;
  // Bytes to make room for at once (the expected length of the text).
  std::size_t reserve = 0;
};

// Compact JSON text: no white space, members in insertion order, numbers in
// the ECMAScript form, non-finite numbers as null, containers nested deeper
// than the reader takes (kMaxJsonDepth) as null. Bytes that are no UTF-8
// (which no document holds) come out as "?", so the text is always one the
// reader takes back. Written in one pass: nothing written is copied again.
std::string WriteJson(const JsonValue& value, WriteOptions options = {});

// WriteJson reduced to the ANSI code page (platform::ToAnsiCodePage), as every
// text leaving a document is; the reduction runs only when the text holds a
// character it would change.
std::string WriteJsonAnsi(const JsonValue& value, WriteOptions options = {});

}  // namespace qorvalin::json
