#pragma once

#include "json/json_value.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The member-access paths of JsonDoc: parsing them and walking a document.
namespace qorvalin::json {

// One accessor: a property name / quoted key, or a decimal index.
struct PathStep {
  std::string key;         // the name, or the decimal text of an index
  std::size_t index = 0;   // valid when is_index
  bool is_index = false;
};

// How a path is joined to the root: a "path" that begins with "[" is appended
// directly and any other is joined with a dot; a "dotted path" always takes a dot.
enum class PathForm { Path, Dotted };

// The accessors of a path, or nothing when the text is no valid member access.
// An empty text gives an empty list only where empty_is_root is set. A key
// holding bytes that are no UTF-8 has them as "?", as a stored text would.
std::optional<std::vector<PathStep>> ParsePath(std::string_view path, PathForm form,
                                               bool empty_is_root);

enum class LookupStatus {
  Found,    // the value exists
  Missing,  // the last accessor names nothing (undefined)
  Failed,   // an accessor was applied to a missing or null value
};

struct Lookup {
  LookupStatus status = LookupStatus::Failed;
  JsonValue* value = nullptr;  // set when Found
};

// Walks the accessors from root with script member-access rules: a name on a
// number, string or boolean gives Missing; anything on a missing value or on
// null fails. Each step into an object takes constant time.
Lookup Resolve(JsonValue& root, std::span<const PathStep> steps);

// The array index an accessor means on an array (a canonical decimal key counts
// too), or nothing.
std::optional<std::size_t> ArrayIndexOf(const PathStep& step);

// The bracket accessor naming an object key, ['key'], with the escapes that
// ParsePath reads back into exactly that key.
std::string QuotePathKey(std::string_view key);

}  // namespace qorvalin::json
