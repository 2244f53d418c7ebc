#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// Reading and writing JSON text for JsonDoc.
namespace qorvalin::script {

// U+2400, the stand-in for a backslash stored by JsonDoc::set_text.
inline constexpr std::string_view kBackslashPlaceholder = "\xE2\x90\x80";

// Deepest nesting a JSON text may have; deeper texts are refused rather than
// risking the stack of every recursive walk further on.
inline constexpr int kMaxJsonDepth = 1000;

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
};

// Compact JSON text: no white space, members in insertion order, numbers in
// the ECMAScript form, non-finite numbers as null.
std::string WriteJson(const nlohmann::ordered_json& value, WriteOptions options = {});

// Reads a strict JSON text (RFC 8259, any top-level value). All numbers become
// doubles; one too large for a double (1e400) makes the text invalid. A
// duplicate key keeps its first place and its last value. Nothing when the text is invalid or nested deeper than
// kMaxJsonDepth.
std::optional<nlohmann::ordered_json> ReadJson(std::string_view text);

}  // namespace qorvalin::script
