#pragma once

#include "json/json_value.h"

#include <optional>
#include <string_view>

// Reading JSON text for JsonDoc.
namespace qorvalin::json {

// Deepest nesting a JSON text may have; deeper texts are refused rather than
// risking the stack of every recursive walk further on.
inline constexpr int kMaxJsonDepth = 1000;

// Reads a strict JSON text (RFC 8259, any top-level value, a UTF-8 byte order
// mark at the start allowed) in time linear in its length.
// - Every number becomes a double; one beyond the range of a double becomes
//   the largest finite double of its sign, one too small for it 0 or the
//   nearest subnormal.
// - A lone surrogate escape (\ud800 without its partner, or a partner alone)
//   reads as U+FFFD; bytes that are no UTF-8 still make the text invalid.
// - A repeated key keeps its first place and takes the last value.
// Nothing when the text is invalid or nested deeper than kMaxJsonDepth.
std::optional<JsonValue> ReadJson(std::string_view text);

namespace detail {
// Called with every text ReadJson reads, on the reading thread; nullptr for
// none. For tests that count how often a document is read.
using ReadWatcher = void (*)(std::string_view text);
void SetReadWatcher(ReadWatcher watcher);
}  // namespace detail

}  // namespace qorvalin::json
